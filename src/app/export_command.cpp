/*
 * Parses the exporter's command line and runs the export. The files are decoded in order into one
 * StreamingSink, which numbers the records across all of them, passes each to the CSV writer and
 * keeps a copy of the one the TLM report needs. The CSV is finished after the last file, and the
 * report comes after it, since its path derives from the last file read. A failure in one file or
 * output is remembered in the exit status while the remaining work goes on, but a run in which no
 * file could be read ends early.
 */
#include "export_command.h"

#include "decoder/log_file_reader.h"
#include "decoder/telemetry_frame.h"
#include "export/atomic_file.h"
#include "export/csv_writer.h"
#include "export/tlm_report.h"
#include "locale/locale_text.h"

#include <charconv>
#include <optional>

namespace veltra {

const char* const kExportUsage =
    "usage: veltra-export [--csv PATH] [--tlm N] [--report] [--quiet] FILE...\n"
    "Decodes Veltra-2 KISS log files as one run and writes all records as CSV.\n"
    "  --csv PATH  write the CSV to PATH (default all_veltra.csv; - for standard output)\n"
    "  --tlm N     also write the TLM report of record N beside the last FILE read\n"
    "  --report    list every frame that did not become a record\n"
    "  --quiet     print no per-file summary\n"
    "  --help      print this text\n"
    "Exit status: 0 every file read, 1 a file or an output failed, 2 usage error\n"
    "or an output that is one of the input files.\n";

namespace {

// Accepts only a whole decimal number from 1 up. from_chars() skips no spaces and takes no sign
// for an unsigned type, so "", " 5", "+5" and "-5" fail, as does a number too large for size_t.
// The end test rejects "12x", which would otherwise pass as 12.
std::optional<std::size_t> parseRecordNumber(const std::string& text)
{
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number == 0)
        return std::nullopt;
    return number;
}

void printSummary(std::ostream& err, const FileSummary& summary)
{
    err << summary.file << ": " << summary.records << " records, " << summary.timeFrames << " time frames, "
        << summary.skippedShort << " skipped as too short, " << summary.droppedMalformed << " malformed, "
        << summary.cutOff << " cut off";
    // The two sizes differ when the file changed during the read, for instance a log still being
    // written.
    if (summary.bytesRead != summary.sizeAtOpen)
        err << "; the file " << (summary.bytesRead > summary.sizeAtOpen ? "grew" : "shrank") << " from "
            << summary.sizeAtOpen << " to " << summary.bytesRead << " bytes while it was read";
    err << '\n';
}

void printWarning(std::ostream& err, const DecodeWarning& warning)
{
    // These two kinds concern the file as a whole, so no byte offset is printed.
    if (warning.kind == WarningKind::FileUnreadable || warning.kind == WarningKind::OutOfMemory)
        err << warning.file << ": " << warning.detail << '\n';
    else
        err << warning.file << ": byte " << warning.offset << ": " << warningKindText(warning.kind) << ": "
            << warning.detail << '\n';
}

// Keeps no record but the one the TLM report asks for: memory stays flat
// whatever the size of the input.
class StreamingSink final : public FrameSink {
public:
    // The writer is borrowed and must outlive the sink; null means that no CSV is written.
    StreamingSink(CsvWriter* csv, std::optional<std::size_t> keptNumber) : m_csv(csv), m_keptNumber(keptNumber) {}

    // Neither the CSV rows nor the TLM report use the time text: both are made from the field
    // values.
    void setTimeText(std::string_view) override {}
    void appendPayload(PayloadView payload) override
    {
        // Counted before the early return, so numbers and totals stay right even when nothing is
        // decoded.
        ++m_count;
        // An empty optional equals no number, so without --tlm no record is kept.
        const bool kept = m_keptNumber == m_count;
        if (!m_csv && !kept)
            return;
        // m_values is reused for each record, which is why the kept one has to be copied out of
        // it.
        decodePayload(payload, m_values);
        if (m_csv)
            m_csv->writeRecord(m_values);
        if (kept)
            m_kept = m_values;
    }

    std::size_t recordCount() const { return m_count; }
    const std::optional<FieldValues>& keptRecord() const { return m_kept; }

private:
    CsvWriter* m_csv;
    std::optional<std::size_t> m_keptNumber;
    std::size_t m_count = 0;
    FieldValues m_values{};
    std::optional<FieldValues> m_kept;
};

} // namespace

// Reads from left to right and stops at the first error. A repeated --csv or --tlm replaces the
// earlier value.
std::variant<ExportArguments, std::string> parseExportArguments(std::span<const std::string> arguments)
{
    ExportArguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" counts as a file name, and after "--" so does everything else, which lets a
        // file name begin with a dash.
        if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
            parsed.files.push_back(argument);
            continue;
        }
        // Moves i onto the value, so the loop does not read it again as an argument. The value is
        // taken whatever it looks like, which is what makes "--csv -" work. At the end of the list
        // it returns null and leaves i alone.
        auto value = [&]() -> const std::string* {
            return i + 1 < arguments.size() ? &arguments[++i] : nullptr;
        };
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--csv") {
            const std::string* path = value();
            if (!path || path->empty())
                return std::string("--csv needs a path");
            parsed.csvPath = *path;
        } else if (argument == "--tlm") {
            const std::string* number = value();
            const auto record = number ? parseRecordNumber(*number) : std::nullopt;
            if (!record)
                return std::string("--tlm needs a record number from 1 up");
            parsed.tlmRecord = record;
        } else if (argument == "--report") {
            parsed.report = true;
        } else if (argument == "--quiet") {
            parsed.quiet = true;
        } else if (argument == "--help" || argument == "-h") {
            parsed.help = true;
        } else {
            return "unknown option " + argument;
        }
    }
    // Tested after the loop, because files and --help may come in any order.
    if (parsed.files.empty() && !parsed.help)
        return std::string("no log file given");
    return parsed;
}

ExportStatus runExport(const ExportArguments& arguments, const QLocale& locale, std::ostream& out,
                       std::ostream& err)
{
    // A raw log is worth more than any output made from it.
    std::vector<std::pair<std::string, std::string>> outputs;
    // Standard output has no path to compare with the inputs.
    if (arguments.csvPath != "-")
        outputs.emplace_back("CSV", arguments.csvPath);
    for (const auto& [kind, path] : outputs) {
        // Done before the output is opened, so a refusal here leaves nothing behind.
        if (const std::string* input = sameFileAmong(path, arguments.files)) {
            err << "the " << kind << " " << path << " is the input file " << *input << "; not overwriting it\n";
            return ExportStatus::UsageError;
        }
    }

    ExportStatus status = ExportStatus::Ok;
    const std::string separator = decimalSeparator(locale);
    const bool toStandardOutput = arguments.csvPath == "-";
    std::optional<AtomicFile> csvFile;
    if (!toStandardOutput)
        csvFile.emplace(arguments.csvPath);
    // Null when the CSV file could not be opened. No writer is made then, and the sink only counts
    // records and keeps the one asked for.
    std::ostream* csvOut = toStandardOutput ? &out : csvFile->isOpen() ? &csvFile->stream() : nullptr;

    // Lines are written as their records arrive; an output that cannot be
    // written still lets every file be decoded and summarised.
    std::optional<CsvWriter> csv;
    if (csvOut) {
        csv.emplace(*csvOut, separator);
        csv->writeHeader();
    }
    StreamingSink sink(csv ? &*csv : nullptr, arguments.tlmRecord);
    DecodeOptions options;
    if (arguments.report)
        options.onWarning = [&err](const DecodeWarning& warning) { printWarning(err, warning); };
    std::size_t filesRead = 0;
    // Points into arguments.files, which does not change during the run.
    const std::string* lastRead = nullptr;
    for (const std::string& file : arguments.files) {
        // The same sink serves every file, so numbering runs on: if the first file holds 3
        // records, --tlm 5 means the second record of the second file.
        const FileSummary summary = decodeLogFile(file, sink, options);
        for (const DecodeWarning& warning : summary.warnings)
            printWarning(err, warning);
        if (summary.failed())
            status = ExportStatus::Failed;
        // failed() sets the exit status, while readFailed alone decides whether the file counts as
        // read and gets a summary.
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
        if (csv)
            csv->discard();
        err << "no input file could be read";
        if (csvFile)
            err << "; " << arguments.csvPath << " left as it was";
        err << '\n';
        return ExportStatus::Failed;
    }
    // Has to come before the stream is checked or committed, so that no row is still waiting in
    // the writer.
    if (csv)
        csv->flush();

    if (toStandardOutput) {
        out.flush();
        // Tested after the flush, since a write error may show only when buffered output is really
        // written.
        if (!out) {
            err << "cannot write the CSV to standard output\n";
            status = ExportStatus::Failed;
        }
    } else if (const std::string error = csvFile->commit(); !error.empty()) {
        // The run goes on from here, so a CSV that failed does not cost the user the TLM report.
        err << error << '\n';
        status = ExportStatus::Failed;
    } else if (!arguments.quiet) {
        err << "CSV written to " << arguments.csvPath << " (" << sink.recordCount() << " records)\n";
    }

    if (arguments.tlmRecord) {
        const std::optional<FieldValues>& values = sink.keptRecord();
        // Empty when the number asked for is beyond the last record of the run.
        if (!values) {
            err << "no record " << *arguments.tlmRecord << " for the TLM report: the files hold "
                << sink.recordCount() << " records\n";
            return ExportStatus::Failed;
        }
        const std::string report = tlmReport(recordTexts(*values, locale));
        // Named after the last file read, never after one that could not be.
        const std::string path = tlmReportPath(*lastRead);
        // This check cannot join the one at the start, because the path is known only once the
        // last readable file is. The CSV has been dealt with by now, so a refusal here stops only
        // the report.
        if (const std::string* input = sameFileAmong(path, arguments.files)) {
            err << "the TLM report " << path << " is the input file " << *input << "; not overwriting it\n";
            return ExportStatus::UsageError;
        }
        if (const std::string error =
                writeFileAtomically(path, [&](std::ostream& file) { file << report; });
            !error.empty()) {
            err << error << '\n';
            status = ExportStatus::Failed;
        } else if (!arguments.quiet) {
            err << path << " written\n";
        }
    }
    return status;
}

} // namespace veltra
