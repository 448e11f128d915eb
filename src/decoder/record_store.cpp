/*
 * Keeps each payload undecoded beside a 64-bit time word, and works out values and time texts
 * again on every read. setTimeText() only sets the time in force; appendPayload() stamps it on
 * each record that follows, so it must be called before the records it dates. The word is 0 for no
 * time, milliseconds plus 1 for a parsed time, or the top bit with a 1-based index into
 * m_timeTexts.
 */
#include "record_store.h"

#include "telemetry_frame.h"
#include "time_frame.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

namespace veltra {

RecordSnapshot RecordStore::snapshot() const
{
    // The time in force and a pending text stay behind: they matter only to the next append, which
    // a snapshot cannot make.
    RecordStore copy;
    copy.m_records = m_records.share();
    copy.m_timeTexts = m_timeTexts.share();
    return RecordSnapshot(std::move(copy));
}

TelemetryRecord RecordStore::record(std::size_t number) const
{
    assert(number >= 1 && number <= recordCount());
    TelemetryRecord record;
    decodePayload(payload(number), record.values, record.noValue);
    record.timeText = timeText(number);
    return record;
}

std::optional<TelemetryRecord> RecordStore::findRecord(std::size_t number) const
{
    if (number < 1 || number > recordCount())
        return std::nullopt;
    return record(number);
}

FieldValues RecordStore::values(std::size_t number) const
{
    FieldValues values;
    decodePayload(payload(number), values);
    return values;
}

std::string RecordStore::timeText(std::size_t number) const
{
    const std::uint64_t time = stored(number).time;
    if (time == kNoTime)
        return {};
    if (time & kTextIndexFlag)
        return m_timeTexts[(time & ~kTextIndexFlag) - 1];
    return formatUtcMilliseconds(time - 1);
}

PayloadView RecordStore::payload(std::size_t number) const
{
    return PayloadView(stored(number).payload, kPayloadSize);
}

template <typename Work>
void RecordStore::forEachRun(std::size_t first, std::size_t count, const Work& work) const
{
    // With 9039 records a chunk, first 9039 and count 3 give a run of 1 with done 0, then a run of
    // 2 with done 1.
    std::size_t index = first - 1;
    std::size_t done = 0;
    while (done < count) {
        const StoredRecord* run = nullptr;
        const std::size_t length = m_records.runAt(index, count - done, run);
        work(run, length, done);
        index += length;
        done += length;
    }
}

void RecordStore::column(std::size_t field, std::size_t first, std::span<double> out,
                         std::span<std::uint8_t> noValue) const
{
    assert(first >= 1 && first - 1 + out.size() <= recordCount());
    assert(noValue.empty() || noValue.size() == out.size());
    forEachRun(first, out.size(), [&](const StoredRecord* run, std::size_t length, std::size_t done) {
        // The stride is the whole StoredRecord, because a time word lies between one payload and
        // the next.
        decodeColumn(field, run->payload, sizeof(StoredRecord), length, out.data() + done,
                     noValue.empty() ? nullptr : noValue.data() + done);
    });
}

void RecordStore::receptionSeconds(std::size_t first, std::span<double> out) const
{
    assert(first >= 1 && first - 1 + out.size() <= recordCount());
    // Run by run, as column() reads: finding each record's chunk alone would
    // cost more than its time.
    forEachRun(first, out.size(), [&](const StoredRecord* run, std::size_t length, std::size_t done) {
        for (std::size_t i = 0; i < length; ++i)
            out[done + i] = secondsOf(run[i].time);
    });
}

void RecordStore::setTimeText(std::string_view text)
{
    m_timeTextPending = false;
    if (text.empty()) {
        m_time = kNoTime;
    } else if (const std::optional<std::uint64_t> milliseconds = parseUtcMilliseconds(text)) {
        // The added 1 keeps 1970-01-01 00:00:00.000, 0 milliseconds, apart from kNoTime.
        m_time = *milliseconds + 1;
    } else if (!(m_time & kTextIndexFlag) || m_timeTexts[(m_time & ~kTextIndexFlag) - 1] != text) {
        // Reached only when the text differs from the one m_time points to. After "A" is stored,
        // "B" then "A" with no record between leaves nothing pending, and "A" is not stored twice.
        m_pendingTimeText = text;
        m_timeTextPending = true;
    }
}

void RecordStore::appendPayload(PayloadView payload)
{
    if (m_timeTextPending) {
        m_timeTextPending = false;
        m_timeTexts.next() = m_pendingTimeText;
        m_timeTexts.commit();
        // The size after commit() is the new text's 1-based index: the first text gives flag | 1,
        // read back as m_timeTexts[0].
        m_time = kTextIndexFlag | m_timeTexts.size();
    }
    StoredRecord& record = m_records.next();
    std::memcpy(record.payload, payload.data(), kPayloadSize);
    record.time = m_time;
    m_records.commit();
}

void RecordStore::clear()
{
    m_records.clear();
    m_timeTexts.clear();
    m_timeTextPending = false;
    // An index kept here would point into the emptied m_timeTexts.
    m_time = kNoTime;
}

} // namespace veltra
