#pragma once

#include "telemetry_record.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace veltra {

/**
 * The records decoded since the last Open, numbered from 1.
 *
 * Records live in fixed-size chunks, so the store grows to millions of records
 * without ever moving the ones it holds: a reference to a record stays valid
 * until clear().
 */
class RecordStore {
public:
    RecordStore() = default;
    RecordStore(RecordStore&&) noexcept = default;
    RecordStore& operator=(RecordStore&&) noexcept = default;
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    std::size_t recordCount() const { return m_count; }
    bool empty() const { return m_count == 0; }

    /// Record @p number, 1 to recordCount(); anything else is a programming error.
    const TelemetryRecord& record(std::size_t number) const;
    /// Record @p number, or nullptr when no such record exists.
    const TelemetryRecord* findRecord(std::size_t number) const;

    /// Appends a record with every value 0.0 and no time text, and returns it for filling.
    TelemetryRecord& appendRecord();
    /// Appends copies of all records of @p other, behind the ones already held.
    void append(const RecordStore& other);
    /// Forgets every record; the next appended record is number 1 again.
    void clear();

private:
    static constexpr std::size_t kChunkSize = 4096;
    struct ChunkDeleter {
        void operator()(TelemetryRecord* records) const;
    };
    using Chunk = std::unique_ptr<TelemetryRecord[], ChunkDeleter>;
    static Chunk allocateChunk();

    std::vector<Chunk> m_chunks;
    std::size_t m_count = 0;
};

} // namespace veltra
