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
    ~RecordStore() { clear(); }
    RecordStore(RecordStore&& other) noexcept;
    RecordStore& operator=(RecordStore&& other) noexcept;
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
    /// Appends the records of @p other behind the ones already held, taking
    /// them over without a copy when this store is empty.
    void append(RecordStore&& other);
    /// Forgets every record; the next appended record is number 1 again.
    void clear();

private:
    struct FreeDeleter {
        void operator()(TelemetryRecord* records) const;
    };
    using Chunk = std::unique_ptr<TelemetryRecord, FreeDeleter>;
    static constexpr std::size_t kChunkSize = 4096;
    static Chunk allocateChunk();
    TelemetryRecord* slot(std::size_t index) const { return m_chunks[index / kChunkSize].get() + index % kChunkSize; }

    std::vector<Chunk> m_chunks;
    std::size_t m_count = 0;
};

} // namespace veltra
