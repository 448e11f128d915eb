#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <vector>

namespace veltra::detail {

/// Bytes held by the chunks of all chunked arrays, and the most they may hold:
/// a chunk beyond it fails as an allocation would when memory runs out.
inline std::atomic<std::size_t> g_chunkBytes{0};
inline std::atomic<std::size_t> g_chunkByteLimit{SIZE_MAX};

/**
 * An append-only array in fixed-size chunks that copies share.
 *
 * Elements never move, so a copy (a snapshot) costs one pointer per chunk and
 * keeps seeing exactly the elements it was made with, on any thread, while the
 * original goes on appending behind them. Only one of the two may append into
 * a chunk they share: the copy clones its last chunk before its first append.
 */
template <typename T, std::size_t ChunkSize>
class ChunkedArray {
public:
    ChunkedArray() = default;
    ChunkedArray(ChunkedArray&& other) noexcept { *this = std::move(other); }
    ChunkedArray& operator=(ChunkedArray&& other) noexcept
    {
        m_chunks = std::move(other.m_chunks);
        m_size = other.m_size;
        m_ownsTail = other.m_ownsTail;
        other.m_chunks.clear();
        other.m_size = 0;
        other.m_ownsTail = true;
        return *this;
    }
    ChunkedArray(const ChunkedArray&) = delete;
    ChunkedArray& operator=(const ChunkedArray&) = delete;

    ChunkedArray share() const
    {
        ChunkedArray copy;
        copy.m_chunks = m_chunks;
        copy.m_size = m_size;
        copy.m_ownsTail = m_size % ChunkSize == 0;
        return copy;
    }

    std::size_t size() const { return m_size; }
    const T& operator[](std::size_t index) const
    {
        assert(index < m_size);
        return (*m_chunks[index / ChunkSize])[index % ChunkSize];
    }
    /// The elements from @p index to the end of its chunk, at most @p count of them.
    std::size_t runAt(std::size_t index, std::size_t count, const T*& first) const
    {
        first = &(*this)[index];
        return std::min(count, ChunkSize - index % ChunkSize);
    }

    /// The slot for the next element; it becomes part of the array with commit().
    T& next()
    {
        const std::size_t offset = m_size % ChunkSize;
        if (offset == 0) {
            m_chunks.push_back(newChunk());
            m_ownsTail = true;
        } else if (!m_ownsTail) {
            auto copy = newChunk();
            for (std::size_t i = 0; i < offset; ++i)
                (*copy)[i] = (*m_chunks.back())[i];
            m_chunks.back() = std::move(copy);
            m_ownsTail = true;
        }
        return (*m_chunks.back())[offset];
    }
    void commit() { ++m_size; }

    void clear()
    {
        m_chunks.clear();
        m_size = 0;
        m_ownsTail = true;
    }

private:
    using Chunk = std::array<T, ChunkSize>;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;

    // Large chunks are aligned to, and offered as, transparent huge pages: a large
    // decode writes gigabytes of fresh memory, and on 4 KiB pages the page faults
    // alone would cost more than the decoding. Elements are default-initialised,
    // so the pages of a trivial element type are touched only as they are filled.
    static std::shared_ptr<Chunk> newChunk()
    {
        constexpr bool huge = sizeof(Chunk) >= kHugePage / 2;
        constexpr std::size_t alignment = huge ? kHugePage : alignof(std::max_align_t);
        constexpr std::size_t bytes = (sizeof(Chunk) + alignment - 1) / alignment * alignment;
        if (g_chunkBytes.fetch_add(bytes) + bytes > g_chunkByteLimit) {
            g_chunkBytes -= bytes;
            throw std::bad_alloc();
        }
        void* memory = std::aligned_alloc(alignment, bytes);
        if (!memory) {
            g_chunkBytes -= bytes;
            throw std::bad_alloc();
        }
        if constexpr (huge)
            ::madvise(memory, bytes, MADV_HUGEPAGE);
        return std::shared_ptr<Chunk>(new (memory) Chunk, [](Chunk* chunk) {
            chunk->~Chunk();
            std::free(chunk);
            g_chunkBytes -= bytes;
        });
    }

    std::vector<std::shared_ptr<Chunk>> m_chunks;
    std::size_t m_size = 0;
    bool m_ownsTail = true;
};

} // namespace veltra::detail
