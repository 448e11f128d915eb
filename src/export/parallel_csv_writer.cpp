#include "parallel_csv_writer.h"

#include "csv_writer.h"
#include "decoder/telemetry_frame.h"

#include <algorithm>
#include <cstring>

namespace veltra {

namespace {
constexpr std::size_t kBlockRecords = 1024; // about 1 MB of text for a block
constexpr std::size_t kBlocksPerThread = 3; // formatting, ready, and being filled or written
} // namespace

unsigned csvFormattingThreads()
{
    // Decoding takes a small part of a core and mostly waits for the formatters.
    return std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
}

ParallelCsvWriter::ParallelCsvWriter(std::ostream& out, std::string_view decimalSeparator, unsigned threads)
    : m_out(out), m_separator(decimalSeparator), m_blocks(std::max(1U, threads) * kBlocksPerThread)
{
    for (Block& block : m_blocks)
        block.payloads.resize(kBlockRecords * kPayloadSize);
    for (unsigned i = 0; i < std::max(1U, threads); ++i)
        m_threads.emplace_back([this] { format(); });
}

ParallelCsvWriter::~ParallelCsvWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    m_threads.clear(); // joins
}

void ParallelCsvWriter::writeHeader(bool timeColumns)
{
    m_out << csvHeaderLine(timeColumns) << "\r\n";
}

void ParallelCsvWriter::writeRecord(PayloadView payload)
{
    Block& block = m_blocks[m_filling % m_blocks.size()];
    std::memcpy(block.payloads.data() + block.count * kPayloadSize, payload.data(), kPayloadSize);
    if (++block.count == kBlockRecords)
        handOver();
}

void ParallelCsvWriter::writeRecord(PayloadView payload, const CsvRowTime& time)
{
    Block& block = m_blocks[m_filling % m_blocks.size()];
    block.times.resize(block.count);
    block.times.push_back(time);
    writeRecord(payload);
}

// Hands the block being filled to the formatting threads, and makes the next
// one free to fill: the oldest, written first when it still holds lines.
void ParallelCsvWriter::handOver()
{
    std::unique_lock lock(m_mutex);
    m_blocks[m_filling % m_blocks.size()].state = State::Ready;
    m_ready.notify_one();
    ++m_filling;
    if (m_filling - m_oldest == m_blocks.size())
        writeOut(m_oldest, lock);
}

void ParallelCsvWriter::writeOut(std::size_t index, std::unique_lock<std::mutex>& lock)
{
    Block& block = m_blocks[index % m_blocks.size()];
    m_formatted.wait(lock, [&] { return block.state == State::Done; });
    lock.unlock(); // the others go on formatting while this one is written
    m_out.write(block.text.data(), static_cast<std::streamsize>(block.text.size()));
    lock.lock();
    block.count = 0;
    block.times.clear();
    block.state = State::Free;
    ++m_oldest;
}

void ParallelCsvWriter::flush()
{
    if (m_blocks[m_filling % m_blocks.size()].count > 0)
        handOver();
    std::unique_lock lock(m_mutex);
    while (m_oldest < m_filling)
        writeOut(m_oldest, lock);
}

void ParallelCsvWriter::discard()
{
    std::unique_lock lock(m_mutex);
    // Blocks being formatted finish first: their text must not change under a thread.
    m_formatted.wait(lock, [&] {
        return std::none_of(m_blocks.begin(), m_blocks.end(), [](const Block& block) { return block.state == State::Formatting; });
    });
    for (Block& block : m_blocks) {
        block.count = 0;
        block.times.clear();
        block.state = State::Free;
    }
    m_oldest = m_filling = 0;
}

void ParallelCsvWriter::format()
{
    for (;;) {
        std::unique_lock lock(m_mutex);
        Block* block = nullptr;
        m_ready.wait(lock, [&] {
            // The oldest ready block first, so that the writer waits the least.
            for (std::size_t i = m_oldest; i < m_filling && !block; ++i)
                if (m_blocks[i % m_blocks.size()].state == State::Ready)
                    block = &m_blocks[i % m_blocks.size()];
            return block || m_stopping;
        });
        if (!block)
            return;
        block->state = State::Formatting;
        lock.unlock();

        std::string& text = block->text;
        constexpr std::size_t kLongestLine = kLongestTimeCells + kLongestCsvLine;
        text.resize(std::max(text.capacity(), kLongestLine));
        const bool timed = !block->times.empty();
        std::size_t used = 0;
        for (std::size_t i = 0; i < block->count; ++i) {
            if (text.size() - used < kLongestLine)
                text.resize(text.size() * 2);
            char* at = text.data() + used;
            if (timed)
                at = writeTimeCells(at, block->times[i]);
            const PayloadView payload(block->payloads.data() + i * kPayloadSize, kPayloadSize);
            used = static_cast<std::size_t>(writeCsvLine(at, payload, m_separator) - text.data());
        }
        text.resize(used);

        lock.lock();
        block->state = State::Done;
        lock.unlock();
        m_formatted.notify_all();
    }
}

} // namespace veltra
