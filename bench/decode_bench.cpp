// Throughput of the decoding core, the chart's keys on each axis, the "0.00"
// form, the CSV writer, the CSV file with and without its sync to disk, and a
// long limits line.
//
//   veltra-bench [--log FILE] [--out FOLDER] [benchmark flags]
// decodes FILE (default: a generated 64 MiB log) into the record store, and
// writes CSV files into FOLDER (default: the current one; on a disk, not tmpfs).

#include "chart/chart_series.h"
#include "decoder/log_file_reader.h"
#include "decoder/record_store.h"
#include "export/atomic_file.h"
#include "export/csv_writer.h"
#include "export/text_forms.h"
#include "kiss_log_builder.h"
#include "limits/field_limits.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sstream>
#include <vector>

namespace {

using namespace veltra;

std::string g_log;
std::filesystem::path g_outFolder = std::filesystem::current_path();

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

// The records' places on the chart's horizontal axis: by number, by reception
// time (each estimated within its group) and by the on-board clock.
void BM_ChartKeys(benchmark::State& state)
{
    static const RecordSnapshot records = [] {
        RecordStore store;
        decodeLogFile(benchLog(), store);
        return store.snapshot();
    }();
    const auto axis = static_cast<ChartAxis>(state.range(0));
    ChartKeys keys;
    makeChartKeys(records, axis, keys); // its memory, as a chart holds it from the first time on
    for (auto _ : state) {
        makeChartKeys(records, axis, keys);
        benchmark::DoNotOptimize(keys.keys.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records.recordCount()));
}
BENCHMARK(BM_ChartKeys)
    ->Arg(static_cast<int>(ChartAxis::RecordNumber))
    ->Arg(static_cast<int>(ChartAxis::ReceptionTime))
    ->Arg(static_cast<int>(ChartAxis::SatelliteTime))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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

// The CSV file of the bench log, written into --out: with its content and
// its folder synced to disk before and after the rename (1), as every output
// is, or only renamed (0). The difference is what durability costs.
void BM_WriteCsvFile(benchmark::State& state)
{
    RecordStore store;
    decodeLogFile(benchLog(), store);
    const RecordSnapshot records = store.snapshot();
    const std::string path = (g_outFolder / "veltra-bench-out.csv").string();
    const bool durable = state.range(0) != 0;
    for (auto _ : state) {
        if (durable) {
            AtomicFile file(path);
            writeCsv(file.stream(), records, ",");
            benchmark::DoNotOptimize(file.commit());
        } else {
            const std::string temporary = path + ".plain";
            FileWriteBuffer buffer;
            buffer.open(temporary, O_CREAT | O_TRUNC);
            std::ostream out(&buffer);
            writeCsv(out, records, ",");
            out.flush();
            buffer.close();
            std::filesystem::rename(temporary, path);
        }
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * store.recordCount()));
}
BENCHMARK(BM_WriteCsvFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One limits line of 1 MiB, a bound after the other: reading it must take
// time in proportion to its length.
void BM_ParseLongLimitsLine(benchmark::State& state)
{
    std::string line = "+X Temp 0 =";
    while (line.size() < kMaxLimitsFileSize)
        line += " 1";
    for (auto _ : state)
        benchmark::DoNotOptimize(parseLimitsText(line, "limits.ini").problems.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ParseLongLimitsLine)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[])
{
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc)
            g_log = argv[++i];
        else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            g_outFolder = argv[++i];
        else
            arguments.push_back(argv[i]);
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
