#include "record_store.h"

#include "telemetry_frame.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace veltra {

RecordStore RecordStore::snapshot() const
{
    RecordStore copy;
    copy.m_records = m_records.share();
    copy.m_timeTexts = m_timeTexts.share();
    return copy;
}

TelemetryRecord RecordStore::record(std::size_t number) const
{
    assert(number >= 1 && number <= recordCount());
    return {values(number), timeText(number)};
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

std::string_view RecordStore::timeText(std::size_t number) const
{
    const std::uint32_t index = stored(number).timeIndex;
    return index == 0 ? std::string_view() : std::string_view(m_timeTexts[index - 1]);
}

PayloadView RecordStore::payload(std::size_t number) const
{
    return PayloadView(stored(number).payload, kPayloadSize);
}

void RecordStore::column(std::size_t field, std::size_t first, std::span<double> out) const
{
    assert(first >= 1 && first - 1 + out.size() <= recordCount());
    std::size_t index = first - 1;
    double* to = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        const StoredRecord* run = nullptr;
        const std::size_t count = m_records.runAt(index, left, run);
        decodeColumn(field, run->payload, sizeof(StoredRecord), count, to);
        index += count;
        to += count;
        left -= count;
    }
}

void RecordStore::setTimeText(std::string_view text)
{
    // A station that stamps every frame often repeats itself; one copy serves.
    if (!text.empty() && m_timeIndex != 0 && m_timeTexts[m_timeIndex - 1] == text) {
        m_timeTextPending = false;
        return;
    }
    m_timeTextPending = !text.empty();
    m_pendingTimeText = text;
    if (!m_timeTextPending)
        m_timeIndex = 0;
}

void RecordStore::appendPayload(PayloadView payload)
{
    if (m_timeTextPending) {
        m_timeTextPending = false;
        m_timeTexts.next() = m_pendingTimeText;
        m_timeTexts.commit();
        m_timeIndex = static_cast<std::uint32_t>(m_timeTexts.size());
    }
    StoredRecord& record = m_records.next();
    std::memcpy(record.payload, payload.data(), kPayloadSize);
    record.timeIndex = m_timeIndex;
    m_records.commit();
}

void RecordStore::clear()
{
    m_records.clear();
    m_timeTexts.clear();
    m_timeTextPending = false;
    m_timeIndex = 0;
}

} // namespace veltra
