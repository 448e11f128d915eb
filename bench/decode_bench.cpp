// Throughput of the decoding core and the CSV writer on a generated log.

#include "decoder/log_file_reader.h"
#include "export/csv_writer.h"
#include "kiss_log_builder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>

namespace {

using namespace veltra;

// About 64 MiB: a quarter million frames with a time frame before every tenth,
// every field moving so that escapes turn up as in real logs.
const std::string& benchLog()
{
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() / "veltra-bench.kss";
        tools::KissLogBuilder log;
        tools::RawFields raw{};
        for (std::uint32_t i = 0; i < 260000; ++i) {
            if (i % 10 == 0)
                log.timeText("2026-03-14 10:00:00.412 UTC");
            for (std::size_t f = 0; f < raw.size(); ++f)
                raw[f] = (i * 2654435761u + static_cast<std::uint32_t>(f) * 40503u) & 0x0FFF;
            log.telemetry(raw);
        }
        log.writeTo(file.string());
        return file.string();
    }();
    return path;
}

void BM_DecodeLogFile(benchmark::State& state)
{
    const std::string& path = benchLog();
    const auto size = std::filesystem::file_size(path);
    for (auto _ : state) {
        RecordStore store;
        benchmark::DoNotOptimize(decodeLogFile(path, store).records);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DecodeLogFile)->Unit(benchmark::kMillisecond);

void BM_WriteCsv(benchmark::State& state)
{
    RecordStore store;
    decodeLogFile(benchLog(), store);
    RecordStore part;
    for (std::size_t n = 1; n <= 20000; ++n)
        part.appendRecord() = store.record(n);
    for (auto _ : state) {
        std::ostringstream out;
        writeCsv(out, part, ",");
        benchmark::DoNotOptimize(out.str().size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * part.recordCount()));
}
BENCHMARK(BM_WriteCsv)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
