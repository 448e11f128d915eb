// Throughput of the decoding core, the "0.00" form and the CSV writer.
//
//   veltra-bench [--log FILE] [benchmark flags]
// decodes FILE (default: a generated 64 MiB log) into the record store.

#include "decoder/log_file_reader.h"
#include "decoder/record_store.h"
#include "export/csv_writer.h"
#include "export/text_forms.h"
#include "kiss_log_builder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <vector>

namespace {

using namespace veltra;

std::string g_log;

// About 64 MiB: a quarter million frames with a time frame before every tenth,
// every field moving so that escapes turn up as in real logs.
const std::string& benchLog()
{
    static const std::string path = [] {
        if (!g_log.empty())
            return g_log;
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
BENCHMARK(BM_DecodeLogFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The values a CSV file holds: the decoded fields of the bench log.
void BM_DecimalText(benchmark::State& state)
{
    RecordStore store;
    decodeLogFile(benchLog(), store);
    std::vector<double> values;
    for (std::size_t number = 1; number <= std::min<std::size_t>(store.recordCount(), 10000); ++number)
        for (const double value : store.values(number))
            values.push_back(value);
    char text[kMaxDecimalTextLength + 8];
    for (auto _ : state) {
        for (const double value : values)
            benchmark::DoNotOptimize(writeDecimalText(text, value, ","));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_DecimalText)->Unit(benchmark::kMillisecond);

void BM_WriteCsv(benchmark::State& state)
{
    RecordStore store;
    decodeLogFile(benchLog(), store);
    for (auto _ : state) {
        std::ostringstream out;
        writeCsv(out, store.snapshot(), ",");
        benchmark::DoNotOptimize(out.tellp());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * store.recordCount()));
}
BENCHMARK(BM_WriteCsv)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[])
{
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc)
            g_log = argv[++i];
        else
            arguments.push_back(argv[i]);
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
