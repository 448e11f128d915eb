#include "file_run.h"

#include "decoder/log_file_reader.h"
#include "export/atomic_file.h"
#include "export/tlm_report.h"
#include "output_policy.h"
#include "streaming_sink.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace veltra::exporter {

namespace {

void printSummary(std::ostream& err, const FileSummary& summary)
{
    err << summary.file << ": " << summary.records << " records, " << summary.timeFrames << " time frames, "
        << summary.skippedShort << " skipped as too short, " << summary.droppedMalformed << " malformed, "
        << summary.cutOff << " cut off";
    if (summary.bytesRead != summary.sizeAtOpen)
        err << "; the file " << (summary.bytesRead > summary.sizeAtOpen ? "grew" : "shrank") << " from "
            << summary.sizeAtOpen << " to " << summary.bytesRead << " bytes while it was read";
    err << '\n';
}

void printWarning(std::ostream& err, const DecodeWarning& warning)
{
    if (warning.kind == WarningKind::FileUnreadable || warning.kind == WarningKind::OutOfMemory)
        err << warning.file << ": " << warning.detail << '\n';
    else
        err << warning.file << ": byte " << warning.offset << ": " << warningKindText(warning.kind) << ": "
            << warning.detail << '\n';
}

// A signal came after the reading: what is not yet in place stays as it was.
ExportStatus stoppedBeforeWriting(CsvOutput& csv, std::ostream& err)
{
    csv.discard();
    err << "stopped by a signal; the outputs not yet written are left as they were\n";
    return ExportStatus::Stopped;
}

// The run ends before any output is written: the CSV file stays as it was.
ExportStatus endBeforeWriting(const ExportArguments& arguments, CsvOutput& csv, std::ostream& err,
                              std::string_view why, ExportStatus status)
{
    csv.discard();
    err << why;
    if (arguments.writeCsv && !csv.toStandardOutput())
        err << "; " << arguments.csvPath << " left as it was";
    err << '\n';
    return status;
}

// What the reading of the files came to.
struct FilesRead {
    ExportStatus status = ExportStatus::Ok; ///< Failed when a file could not be read whole
    std::size_t count = 0;
    const std::string* last = nullptr;     ///< the last file read, which names the TLM report
    std::optional<std::string> stoppedIn;  ///< the file that a signal stopped half way
};

// Decodes the files in turn into @p decodeInto, saying what each held, until
// the last or a signal.
FilesRead readFiles(const ExportArguments& arguments, FrameSink& decodeInto, ShareRun* sharing,
                    std::ostream& err, std::stop_token stop)
{
    DecodeOptions options;
    options.stopToken = stop;
    if (arguments.report)
        options.onWarning = [&err](const DecodeWarning& warning) { printWarning(err, warning); };
    FilesRead read;
    for (const std::string& file : arguments.files) {
        const FileSummary summary = file == "-" ? decodeLogStream(0, "standard input", decodeInto, options)
                                                : decodeLogFile(file, decodeInto, options);
        if (sharing)
            sharing->flush();
        if (summary.stopped && file == "-") {
            // The user ended the stream: what came is the run, as in a live pass.
            ++read.count;
            read.last = &file;
            if (!arguments.quiet)
                printSummary(err, summary);
            break;
        }
        if (summary.stopped) {
            read.stoppedIn = summary.file;
            return read;
        }
        for (const DecodeWarning& warning : summary.warnings)
            printWarning(err, warning);
        if (summary.failed())
            read.status = ExportStatus::Failed;
        if (!summary.readFailed) {
            ++read.count;
            read.last = &file;
        }
        if (!summary.readFailed && !arguments.quiet)
            printSummary(err, summary);
        err.flush();
    }
    return read;
}

// The bytes of the chart of @p records; nothing, after saying why, when it cannot be drawn.
std::optional<std::string> drawChart(const ExportArguments& arguments, const RecordStore& records,
                                     const LimitsRun& limits, const ChartRenderer& renderChart, std::ostream& err)
{
    const LimitTable* table = limits.watch ? &limits.table : nullptr;
    if (!renderChart) {
        err << "this program draws no charts\n";
        return std::nullopt;
    }
    if (std::string chartFile; renderChart(records.snapshot(), *arguments.chart, table, chartFile, err))
        return chartFile;
    return std::nullopt;
}

// The TLM report of the record that --tlm asks for; nothing, after saying so,
// when the files hold no such record.
std::optional<std::string> makeTlmReport(const ExportArguments& arguments, const StreamingSink& sink,
                                         const TextLocale& locale, std::ostream& err)
{
    if (const std::optional<FieldValues>& values = sink.keptRecord())
        return tlmReport(locale.recordTexts(*values));
    err << "no record " << *arguments.tlmRecord << " for the TLM report: the files hold "
        << sink.recordCount() << " records\n";
    return std::nullopt;
}

// Writes @p content to @p path and says @p done, or why not; false when it could not.
bool putInPlace(const std::string& path, const std::string& content, const std::string& done, bool quiet,
                std::ostream& err, std::stop_token stop)
{
    if (const std::string error = writeFileAtomically(path, [&](std::ostream& file) { file << content; }, stop);
        !error.empty()) {
        err << error << '\n';
        return false;
    }
    if (!quiet)
        err << done << '\n';
    return true;
}

// Puts the chart and the TLM report in place, after the CSV; false when one could not be.
bool putChartAndReportInPlace(const ExportArguments& arguments, const std::optional<std::string>& chart,
                              const std::optional<std::string>& report, const std::string& lastRead,
                              std::ostream& err, std::stop_token stop)
{
    bool written = true;
    if (chart) {
        const std::string& path = arguments.chart->path;
        written = putInPlace(path, *chart, "chart written to " + path, arguments.quiet, err, stop);
    }
    if (report) {
        // Named after the last file read, never after one that could not be.
        const std::string path = tlmReportPath(lastRead == "-" ? "stdin" : lastRead);
        written = putInPlace(path, *report, path + " written", arguments.quiet, err, stop) && written;
    }
    return written;
}

} // namespace

ExportStatus runFileExport(const ExportArguments& arguments, const TextLocale& locale, std::ostream& out,
                           std::ostream& err, std::stop_token stop, LimitsRun& limits, ShareRun* sharing,
                           const ChartRenderer& renderChart)
{
    // A stream on standard input is followed as a live pass is: each line as
    // its record arrives, and a signal ends it like the end of the input.
    const bool followsStream = std::find(arguments.files.begin(), arguments.files.end(), "-") != arguments.files.end();
    CsvOutput csv(arguments, locale.decimalSeparator, out, false, !followsStream);
    const bool streamsOut = followsStream && (csv.toStandardOutput() || limits.alarmsToStandardOutput());
    StreamingSink sink(csv.writer(), arguments.tlmRecord, streamsOut ? &out : nullptr, limits.watcher());
    sink.writeCsvInParallel(csv.parallelWriter());
    sink.writeTimeColumns(arguments.timeColumns);
    if (streamsOut)
        out.flush();
    RecordStore chartRecords;
    if (arguments.chart)
        sink.keepRecordsIn(&chartRecords);
    FrameSink& decodeInto =
        sharing ? sharing->sinkBefore(sink, followsStream, limits.watch ? &limits.table : nullptr) : sink;
    const FilesRead read = readFiles(arguments, decodeInto, sharing, err, stop);
    if (read.stoppedIn) // half a run must not pass for the whole of it
        return endBeforeWriting(arguments, csv, err, "stopped while reading " + *read.stoppedIn,
                                ExportStatus::Stopped);
    if (read.count == 0) // a mistyped name must not replace a good CSV file with an empty one
        return endBeforeWriting(arguments, csv, err, "no input file could be read", ExportStatus::Failed);
    ExportStatus status = read.status;
    // Sharing's last wait comes before any output is put in place, so that a
    // signal during it leaves them all as they were. A stream on standard
    // input ended by a signal is a whole run, as a live pass is.
    const bool shared = !sharing || sharing->finish(stop, arguments.quiet, err);
    const auto stopped = [&] { return stop.stop_requested() && !followsStream; };
    if (stopped())
        return stoppedBeforeWriting(csv, err);

    std::optional<std::string> chart;
    if (arguments.chart && !stop.stop_requested()) {
        chart = drawChart(arguments, chartRecords, limits, renderChart, err);
        if (!chart)
            status = ExportStatus::Failed;
    }
    std::optional<std::string> report;
    if (arguments.tlmRecord) {
        report = makeTlmReport(arguments, sink, locale, err);
        if (!report)
            status = ExportStatus::Failed;
    }

    // Each output goes in place only while no signal has come.
    if (stopped())
        return stoppedBeforeWriting(csv, err);
    const std::stop_token commitUnlessStopped = followsStream ? std::stop_token() : stop;
    sink.finishCsv();
    if (!csv.finish(sink.recordCount(), err, commitUnlessStopped))
        status = ExportStatus::Failed;
    finishLimits(arguments, limits, err, status, commitUnlessStopped);
    if (!shared && status == ExportStatus::Ok)
        status = ExportStatus::Failed;
    if (stop.stop_requested()) // a stream's usual end, unless more was asked of it
        return followsStream && !arguments.chart && !report ? ExportStatus::Stopped : stoppedBeforeWriting(csv, err);
    if (!putChartAndReportInPlace(arguments, chart, report, *read.last, err, stop))
        status = ExportStatus::Failed;
    if (stop.stop_requested())
        return stoppedBeforeWriting(csv, err);
    return status;
}

} // namespace veltra::exporter
