#include "record_store.h"

#include <cassert>

namespace veltra {

const TelemetryRecord& RecordStore::record(std::size_t number) const
{
    assert(number >= 1 && number <= m_count);
    const std::size_t index = number - 1;
    return m_chunks[index / kChunkSize][index % kChunkSize];
}

const TelemetryRecord* RecordStore::findRecord(std::size_t number) const
{
    if (number < 1 || number > m_count)
        return nullptr;
    return &record(number);
}

TelemetryRecord& RecordStore::appendRecord()
{
    const std::size_t index = m_count;
    if (index / kChunkSize == m_chunks.size())
        m_chunks.push_back(std::make_unique<TelemetryRecord[]>(kChunkSize));
    ++m_count;
    return m_chunks[index / kChunkSize][index % kChunkSize];
}

void RecordStore::append(const RecordStore& other)
{
    for (std::size_t number = 1; number <= other.recordCount(); ++number)
        appendRecord() = other.record(number);
}

void RecordStore::clear()
{
    m_chunks.clear();
    m_count = 0;
}

} // namespace veltra
