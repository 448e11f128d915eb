#include "record_store.h"

#include <cassert>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace veltra {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t chunkBytes(std::size_t records)
{
    return (records * sizeof(TelemetryRecord) + kHugePage - 1) / kHugePage * kHugePage;
}
} // namespace

// Records take about 900 bytes each, so a large decode writes gigabytes of fresh
// memory; on 4 KiB pages the page faults alone would cost more than the decoding.
// Chunks are therefore aligned to, and offered as, transparent huge pages.
RecordStore::Chunk RecordStore::allocateChunk()
{
    const std::size_t bytes = chunkBytes(kChunkSize);
    void* memory = std::aligned_alloc(kHugePage, bytes);
    if (!memory)
        throw std::bad_alloc();
    ::madvise(memory, bytes, MADV_HUGEPAGE);
    auto* records = static_cast<TelemetryRecord*>(memory);
    for (std::size_t i = 0; i < kChunkSize; ++i)
        new (records + i) TelemetryRecord();
    return Chunk(records);
}

void RecordStore::ChunkDeleter::operator()(TelemetryRecord* records) const
{
    for (std::size_t i = 0; i < kChunkSize; ++i)
        records[i].~TelemetryRecord();
    std::free(records);
}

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
        m_chunks.push_back(allocateChunk());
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
