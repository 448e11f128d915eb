#pragma once

// The records decoded since the last Open. Front-ends read records through this
// class only; the decoder fills it through the FrameSink interface.

#include "chunked_array.h"
#include "frame_sink.h"
#include "telemetry_record.h"

#include <cassert>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace veltra {

class RecordSnapshot;

/**
 * Telemetry records numbered from 1, kept as the raw payloads of their frames
 * (232 bytes a record, reception time included) and decoded when asked for: the
 * values are the same, bit for bit, as at reception.
 *
 * A snapshot() shares the records instead of copying them and may be read on
 * another thread while the store goes on growing; clear() leaves snapshots intact.
 */
class RecordStore : public FrameSink {
public:
    RecordStore() = default;
    RecordStore(RecordStore&&) noexcept = default;
    RecordStore& operator=(RecordStore&&) noexcept = default;

    /// The records held now, read-only; cheap at any size.
    RecordSnapshot snapshot() const;

    /// Caps the memory of all stores together; beyond it appendPayload() throws
    /// std::bad_alloc as a full memory would. For tests; unlimited by default.
    static void setMemoryLimit(std::size_t bytes) { detail::g_chunkByteLimit = bytes; }

    std::size_t recordCount() const { return m_records.size(); }
    bool empty() const { return m_records.size() == 0; }

    /// Record @p number, 1 to recordCount(); anything else is a programming error.
    TelemetryRecord record(std::size_t number) const;
    /// Record @p number, or nothing when no such record exists.
    std::optional<TelemetryRecord> findRecord(std::size_t number) const;
    /// The 111 values of record @p number (1 to recordCount()).
    FieldValues values(std::size_t number) const;
    /// The reception time text of record @p number.
    std::string timeText(std::size_t number) const;
    /// The raw payload of record @p number.
    PayloadView payload(std::size_t number) const;
    /// Field @p field of records @p first to first + out.size() - 1, all of which must exist;
    /// with @p noValue, of out's size, a 1 where the value could not be computed.
    void column(std::size_t field, std::size_t first, std::span<double> out,
                std::span<std::uint8_t> noValue = {}) const;
    /// The reception times of records @p first to first + out.size() - 1 in
    /// seconds since 1970 UTC, to the millisecond; NaN for a record without a
    /// time or with a time text in another form.
    void receptionSeconds(std::size_t first, std::span<double> out) const;
    /// The same of record @p number alone.
    double receptionSeconds(std::size_t number) const
    {
        assert(number >= 1 && number <= recordCount());
        return secondsOf(stored(number).time);
    }

    void setTimeText(std::string_view text) override;
    void appendPayload(PayloadView payload) override;
    /// Forgets every record; the next appended record is number 1 again.
    void clear();

private:
    // A reception time in the usual form "YYYY-MM-DD hh:mm:ss.fff UTC" is kept
    // in the record as milliseconds plus 1, so a station that dates every frame
    // costs nothing more; any other text is kept once in m_timeTexts.
    static constexpr std::uint64_t kNoTime = 0;
    static constexpr std::uint64_t kTextIndexFlag = std::uint64_t{1} << 63; ///< | n: m_timeTexts[n - 1]

    struct StoredRecord {
        std::uint8_t payload[kPayloadSize];
        std::uint64_t time;
    };
    static_assert(sizeof(StoredRecord) == 232);
    // 9039 records fill a 2 MiB huge page but for 104 bytes.
    static constexpr std::size_t kRecordsPerChunk = (std::size_t{2} << 20) / sizeof(StoredRecord);

    const StoredRecord& stored(std::size_t number) const { return m_records[number - 1]; }
    /// A stored time in seconds; NaN for none or for a time text.
    static double secondsOf(std::uint64_t time)
    {
        return time == kNoTime || (time & kTextIndexFlag) ? std::numeric_limits<double>::quiet_NaN()
                                                         : static_cast<double>(time - 1) / 1000.0;
    }
    /// Calls @p work(run, length, done) for each run of @p count records from
    /// record @p first on that lies in one chunk; done counts those before it.
    template <typename Work>
    void forEachRun(std::size_t first, std::size_t count, const Work& work) const;

    detail::ChunkedArray<StoredRecord, kRecordsPerChunk> m_records;
    detail::ChunkedArray<std::string, 1024> m_timeTexts;
    /// A text set last that is not in the usual form, stored only once a record uses it.
    std::string m_pendingTimeText;
    bool m_timeTextPending = false;
    std::uint64_t m_time = kNoTime;
};

/**
 * The records of a store as they were at one moment, for reading only: what
 * the window and its background jobs hold. Only the store that decodes appends;
 * a snapshot cannot, and another thread may read it while that store grows.
 */
class RecordSnapshot final : private RecordStore {
public:
    RecordSnapshot() = default;

    using RecordStore::column;
    using RecordStore::empty;
    using RecordStore::findRecord;
    using RecordStore::payload;
    using RecordStore::receptionSeconds;
    using RecordStore::record;
    using RecordStore::recordCount;
    using RecordStore::snapshot;
    using RecordStore::timeText;
    using RecordStore::values;

private:
    friend class RecordStore;
    explicit RecordSnapshot(RecordStore&& records) : RecordStore(std::move(records)) {}
};

} // namespace veltra
