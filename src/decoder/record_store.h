#pragma once

// The records decoded since the last Open. Front-ends read records through this
// class only; the decoder fills it through the FrameSink interface.

#include "chunked_array.h"
#include "frame_sink.h"
#include "telemetry_record.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltra {

/**
 * Telemetry records numbered from 1, kept as the raw payloads of their frames
 * (228 bytes a record, time index included) and decoded when asked for: the
 * values are the same, bit for bit, as at reception.
 *
 * A snapshot() shares the records instead of copying them and may be read on
 * another thread while the store goes on growing; clear() leaves snapshots intact.
 */
class RecordStore final : public FrameSink {
public:
    RecordStore() = default;
    RecordStore(RecordStore&&) noexcept = default;
    RecordStore& operator=(RecordStore&&) noexcept = default;

    /// The records held now, in a store of their own; cheap at any size.
    RecordStore snapshot() const;

    std::size_t recordCount() const { return m_records.size(); }
    bool empty() const { return m_records.size() == 0; }

    /// Record @p number, 1 to recordCount(); anything else is a programming error.
    TelemetryRecord record(std::size_t number) const;
    /// Record @p number, or nothing when no such record exists.
    std::optional<TelemetryRecord> findRecord(std::size_t number) const;
    /// The 111 values of record @p number (1 to recordCount()).
    FieldValues values(std::size_t number) const;
    /// The reception time text of record @p number; valid until the store changes.
    std::string_view timeText(std::size_t number) const;
    /// The raw payload of record @p number.
    PayloadView payload(std::size_t number) const;
    /// Field @p field of records @p first to first + out.size() - 1, all of which must exist.
    void column(std::size_t field, std::size_t first, std::span<double> out) const;

    void setTimeText(std::string_view text) override;
    void appendPayload(PayloadView payload) override;
    /// Forgets every record; the next appended record is number 1 again.
    void clear();

private:
    struct StoredRecord {
        std::uint8_t payload[kPayloadSize];
        std::uint32_t timeIndex; ///< 0: no time text; n: m_timeTexts[n - 1]
    };
    static_assert(sizeof(StoredRecord) == 228);
    // 9198 records fill a 2 MiB huge page but for 8 bytes.
    static constexpr std::size_t kRecordsPerChunk = (std::size_t{2} << 20) / sizeof(StoredRecord);

    const StoredRecord& stored(std::size_t number) const { return m_records[number - 1]; }

    detail::ChunkedArray<StoredRecord, kRecordsPerChunk> m_records;
    detail::ChunkedArray<std::string, 1024> m_timeTexts;
    /// The time text set last, stored only once a record uses it.
    std::string m_pendingTimeText;
    bool m_timeTextPending = false;
    std::uint32_t m_timeIndex = 0;
};

} // namespace veltra
