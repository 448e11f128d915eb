#include "record_store.h"

#include <cassert>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <utility>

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
// Chunks are therefore aligned to, and offered as, transparent huge pages. Records
// are constructed only as they are appended, so a small file touches little.
RecordStore::Chunk RecordStore::allocateChunk()
{
    const std::size_t bytes = chunkBytes(kChunkSize);
    void* memory = std::aligned_alloc(kHugePage, bytes);
    if (!memory)
        throw std::bad_alloc();
    ::madvise(memory, bytes, MADV_HUGEPAGE);
    return Chunk(static_cast<TelemetryRecord*>(memory));
}

void RecordStore::FreeDeleter::operator()(TelemetryRecord* records) const
{
    std::free(records);
}

RecordStore::RecordStore(RecordStore&& other) noexcept
    : m_chunks(std::move(other.m_chunks)), m_count(std::exchange(other.m_count, 0))
{
    other.m_chunks.clear();
}

RecordStore& RecordStore::operator=(RecordStore&& other) noexcept
{
    if (this != &other) {
        clear();
        m_chunks = std::move(other.m_chunks);
        m_count = std::exchange(other.m_count, 0);
        other.m_chunks.clear();
    }
    return *this;
}

const TelemetryRecord& RecordStore::record(std::size_t number) const
{
    assert(number >= 1 && number <= m_count);
    return *slot(number - 1);
}

const TelemetryRecord* RecordStore::findRecord(std::size_t number) const
{
    if (number < 1 || number > m_count)
        return nullptr;
    return slot(number - 1);
}

TelemetryRecord& RecordStore::appendRecord()
{
    if (m_count / kChunkSize == m_chunks.size())
        m_chunks.push_back(allocateChunk());
    TelemetryRecord* record = new (slot(m_count)) TelemetryRecord();
    ++m_count;
    return *record;
}

void RecordStore::append(RecordStore&& other)
{
    if (empty()) {
        *this = std::move(other);
        return;
    }
    for (std::size_t number = 1; number <= other.recordCount(); ++number)
        appendRecord() = other.record(number);
    other.clear();
}

void RecordStore::clear()
{
    for (std::size_t index = 0; index < m_count; ++index)
        slot(index)->~TelemetryRecord();
    m_chunks.clear();
    m_count = 0;
}

} // namespace veltra
