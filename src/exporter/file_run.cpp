#include "file_run.h"

#include "decoder/log_file_reader.h"
#include "export/atomic_file.h"
#include "export/tlm_report.h"
#include "output_policy.h"
#include "streaming_sink.h"

#include <algorithm>
#include <optional>
#include <string>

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

} // namespace

ExportStatus runFileExport(const ExportArguments& arguments, const TextLocale& locale, std::ostream& out,
                           std::ostream& err, std::stop_token stop, LimitsRun& limits, ShareRun* sharing,
                           const ChartRenderer& renderChart)
{
    ExportStatus status = ExportStatus::Ok;
    const std::string separator = locale.decimalSeparator;
    // A stream on standard input is followed as a live pass is: each line as
    // its record arrives, and a signal ends it like the end of the input.
    const bool followsStream = std::find(arguments.files.begin(), arguments.files.end(), "-") != arguments.files.end();
    CsvOutput csv(arguments, separator, out, false, !followsStream);
    const bool streamsOut = followsStream && (csv.toStandardOutput() || limits.alarmsToStandardOutput());
    StreamingSink sink(csv.writer(), arguments.tlmRecord, streamsOut ? &out : nullptr, limits.watcher());
    sink.writeCsvInParallel(csv.parallelWriter());
    if (streamsOut)
        out.flush();
    RecordStore chartRecords;
    if (arguments.chart)
        sink.keepRecordsIn(&chartRecords);
    FrameSink& decodeInto =
        sharing ? sharing->sinkBefore(sink, followsStream, limits.watch ? &limits.table : nullptr) : sink;
    DecodeOptions options;
    options.stopToken = stop;
    if (arguments.report)
        options.onWarning = [&err](const DecodeWarning& warning) { printWarning(err, warning); };
    std::size_t filesRead = 0;
    const std::string* lastRead = nullptr;
    for (const std::string& file : arguments.files) {
        const FileSummary summary = file == "-" ? decodeLogStream(0, "standard input", decodeInto, options)
                                                : decodeLogFile(file, decodeInto, options);
        if (sharing)
            sharing->flush();
        if (summary.stopped && file == "-") {
            // The user ended the stream: what came is the run, as in a live pass.
            ++filesRead;
            lastRead = &file;
            if (!arguments.quiet)
                printSummary(err, summary);
            break;
        }
        if (summary.stopped) {
            // Half a run must not pass for the whole of it.
            csv.discard();
            err << "stopped while reading " << summary.file;
            if (arguments.writeCsv && !csv.toStandardOutput())
                err << "; " << arguments.csvPath << " left as it was";
            err << '\n';
            return ExportStatus::Stopped;
        }
        for (const DecodeWarning& warning : summary.warnings)
            printWarning(err, warning);
        if (summary.failed())
            status = ExportStatus::Failed;
        if (!summary.readFailed) {
            ++filesRead;
            lastRead = &file;
        }
        if (!summary.readFailed && !arguments.quiet)
            printSummary(err, summary);
        err.flush();
    }
    if (filesRead == 0) {
        // A mistyped name must not replace a good CSV file with an empty one.
        csv.discard();
        err << "no input file could be read";
        if (arguments.writeCsv && !csv.toStandardOutput())
            err << "; " << arguments.csvPath << " left as it was";
        err << '\n';
        return ExportStatus::Failed;
    }
    // Sharing's last wait comes before any output is put in place, so that a
    // signal during it leaves them all as they were. A stream on standard
    // input ended by a signal is a whole run, as a live pass is.
    const bool shared = !sharing || sharing->finish(stop, arguments.quiet, err);
    const auto stopped = [&] { return stop.stop_requested() && !followsStream; };
    if (stopped())
        return stoppedBeforeWriting(csv, err);

    std::string chartFile;
    bool chartDrawn = false;
    if (arguments.chart && !stop.stop_requested()) {
        const LimitTable* table = limits.watch ? &limits.table : nullptr;
        if (!renderChart) {
            err << "this program draws no charts\n";
            status = ExportStatus::Failed;
        } else if (renderChart(chartRecords.snapshot(), *arguments.chart, table, chartFile, err)) {
            chartDrawn = true;
        } else {
            status = ExportStatus::Failed;
        }
    }
    std::optional<std::string> report;
    if (arguments.tlmRecord) {
        if (const std::optional<FieldValues>& values = sink.keptRecord()) {
            report = tlmReport(locale.recordTexts(*values));
        } else {
            err << "no record " << *arguments.tlmRecord << " for the TLM report: the files hold "
                << sink.recordCount() << " records\n";
            status = ExportStatus::Failed;
        }
    }

    // Each output goes in place only while no signal has come.
    if (stopped())
        return stoppedBeforeWriting(csv, err);
    const std::stop_token commitUnlessStopped = followsStream ? std::stop_token() : stop;
    if (!csv.finish(sink.recordCount(), err, commitUnlessStopped))
        status = ExportStatus::Failed;
    finishLimits(arguments, limits, err, status, commitUnlessStopped);
    if (!shared && status == ExportStatus::Ok)
        status = ExportStatus::Failed;
    if (stop.stop_requested()) // a stream's usual end, unless more was asked of it
        return followsStream && !arguments.chart && !report ? ExportStatus::Stopped : stoppedBeforeWriting(csv, err);
    // Writes @p content to @p path and says @p done, or why not.
    const auto putInPlace = [&](const std::string& path, const std::string& content, const std::string& done) {
        if (const std::string error = writeFileAtomically(path, [&](std::ostream& file) { file << content; }, stop);
            !error.empty()) {
            err << error << '\n';
            status = ExportStatus::Failed;
        } else if (!arguments.quiet) {
            err << done << '\n';
        }
    };
    if (chartDrawn)
        putInPlace(arguments.chart->path, chartFile, "chart written to " + arguments.chart->path);
    if (report) {
        // Named after the last file read, never after one that could not be.
        const std::string path = tlmReportPath(*lastRead == "-" ? "stdin" : *lastRead);
        putInPlace(path, *report, path + " written");
    }
    if (stop.stop_requested())
        return stoppedBeforeWriting(csv, err);
    return status;
}

} // namespace veltra::exporter
