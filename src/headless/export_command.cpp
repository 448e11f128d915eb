/*
 * Turns the command line of an export into an ExportArguments and carries it out.
 * parseExportArguments() refuses options that cannot work together; runExport() then checks that
 * no output is an input, sets up limits and sharing, and either follows a server in
 * runLiveExport() or decodes the files in turn. Both ways send the records through one
 * StreamingSink, which feeds the CSV, the limits and the chart store. CSV, alarms, chart and
 * report are put in place in that order after the decoding, so a signal that cuts a run over files
 * short leaves the old ones.
 */
#include "export_command.h"

#include "decoder/log_file_reader.h"
#include "decoder/telemetry_frame.h"
#include "export/atomic_file.h"
#include "export/csv_writer.h"
#include "export/parallel_csv_writer.h"
#include "export/tlm_report.h"
#include "limit_watch.h"
#include "live/live_decoder.h"
#include "live/pass_recorder.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace veltra {

// The limits and defaults named here are plain text and do not follow the code: the 6 chart fields
// stand for kMaxChartFields, and the exit numbers for the ExportStatus values. Whoever changes one
// of those must change this text too.
const char* const kExportUsage =
    "usage: veltra-export [--csv PATH] [--tlm N] [--report] [--quiet] [LIMITS] FILE...\n"
    "       veltra-export --connect HOST[:PORT] [--record FILE.kss] [--reconnect] [--csv PATH] [--quiet] [LIMITS]\n"
    "LIMITS: --limits FILE [--alarms PATH] [--alarm-episodes PATH] [--fail-on red|yellow]\n"
    "       veltra-export --chart CAPTION[,CAPTION...] --chart-out PATH [--chart-x record|time|rtc]\n"
    "                     [--chart-size WxH] [--csv PATH] [LIMITS] FILE...\n"
    "       veltra-export --share [--dry-run] [STATION] [--share-timeout S] [--csv PATH] FILE...\n"
    "       veltra-export --connect HOST[:PORT] --share [STATION] [--share-timeout S] [--csv PATH]\n"
    "STATION: [--share-url URL] [--norad N] [--callsign CALL] [--lat DEG] [--lon DEG]\n"
    "       veltra-export [--influx URL [--influx-token T]] [--mqtt URL [--mqtt-topic T]] [--callsign CALL]\n"
    "                     [--share [STATION]] [--dry-run] [--share-timeout S] [--csv PATH]\n"
    "                     FILE... | --connect HOST[:PORT]\n"
    "       veltra-export --refused list|retry|drop [--share-url URL]\n"
    "Decodes Veltra-2 KISS log files as one run and writes all records as CSV.\n"
    "  --csv PATH          write the CSV to PATH (default all_veltra.csv; - for standard output)\n"
    "  --tlm N             also write the TLM report of record N beside the last FILE read\n"
    "  --report            list every frame that did not become a record\n"
    "  --quiet             print no per-file summary\n"
    "  --help              print this text\n"
    "  FILE - follows a KISS stream on standard input until it ends or until SIGINT\n"
    "                      or SIGTERM; with --csv - each record's line is written as it arrives\n"
    "  --connect HOST[:PORT] decode live from a KISS TCP server (a TNC such as Direwolf;\n"
    "                      port 8001 unless given; an IPv6 address with a port in brackets,\n"
    "                      [::1]:8001) until it closes the connection, or until SIGINT or\n"
    "                      SIGTERM; with --csv - each record's line is written as it arrives\n"
    "  --record FILE.kss   also record the pass to FILE.kss, a new file\n"
    "  --reconnect         keep trying: before the first connection and after a drop\n"
    "  --limits FILE       judge every record against the limits in FILE (caption = red_low\n"
    "                      yellow_low yellow_high red_high); the summary counts each field out\n"
    "  --alarms PATH       write a line per record and field out of limits (- standard output)\n"
    "  --alarm-episodes PATH write a line per episode: a field out of limits at one level\n"
    "                      and side from one record to another (- standard output)\n"
    "  --fail-on LEVEL     exit 3 when any record reached LEVEL (red, or yellow: yellow or red)\n"
    "  --chart CAPTIONS    draw up to 6 fields, named by their captions and parted by commas,\n"
    "                      over all records of the files; no CSV is written unless --csv is given\n"
    "  --chart-out PATH    where the chart goes: PATH.png, PATH.svg or PATH.pdf\n"
    "  --chart-x AXIS      the horizontal axis: record (number, the default), time (reception\n"
    "                      time, UTC) or rtc (the on-board clock)\n"
    "  --chart-size WxH    the chart's size in pixels (default 1000x500)\n"
    "  --share             share every frame that has a reception time with the mission: queue\n"
    "                      it in the outbox and send it; with log files no CSV is written unless\n"
    "                      --csv is given\n"
    "  --dry-run           with --share, --influx or --mqtt: print each request or message\n"
    "                      instead, and send and keep nothing\n"
    "  STATION             the submit URL (http or https), the satellite's NORAD number, the\n"
    "                      station's callsign and position in decimal degrees (North and East\n"
    "                      positive, or with N, S, E or W: 11.5W); each missing one comes from\n"
    "                      SHARE_URL, NORAD_ID, CALLSIGN, LATITUDE or LONGITUDE in conf.ini\n"
    "  --influx URL        write every record that has a reception time to InfluxDB, through\n"
    "                      the outbox: URL is its write endpoint, as\n"
    "                      http://localhost:8086/write?db=veltra (the precision is set to ns);\n"
    "                      a point per record, tagged station=CALLSIGN; --dry-run prints them\n"
    "  --influx-token T    send T as \"Authorization: Token T\" (default INFLUX_TOKEN in conf.ini)\n"
    "  --mqtt URL          publish each record, each alarm and the station's status on the MQTT\n"
    "                      broker of URL (mqtt://host:1883, mqtts://host:8883, user and\n"
    "                      password in it) under TOPIC/telemetry, TOPIC/alarms, TOPIC/status\n"
    "  --mqtt-topic TOPIC  the topic (default MQTT_TOPIC in conf.ini, or veltra2/CALLSIGN)\n"
    "  --share-timeout S   wait at most S seconds at the end for the outbox to empty and the\n"
    "                      broker to take every message (default 60)\n"
    "  --refused ACTION    the frames that servers refused: list them (a line each: server,\n"
    "                      reception time, digest, status, the answer's first line, parted by\n"
    "                      tabs), retry them (the next --share sends them) or drop them; every\n"
    "                      server's, or --share-url's alone\n"
    "Exit status: 0 every file read, or a live run ended by the server; 1 a file,\n"
    "the connection or an output failed, or a chart had no record to draw; 2 usage\n"
    "error, an output that is an input or another output, a limits file that sets no\n"
    "limit, or incomplete sharing settings; 3 a record reached the level of --fail-on;\n"
    "with --share, --influx or --mqtt, 1 also when frames were refused, dropped or still\n"
    "wait; 128 + the signal's number (130 for Ctrl-C, 143 for SIGTERM) when SIGINT or\n"
    "SIGTERM came: no output\n"
    "is put in place after it, but a live run's or a stream's CSV and alarms, which\n"
    "hold the records already printed. With --quiet, a failure still says why.\n";

namespace {

// Counts from 1, as StreamingSink does, so 0 is refused. An empty text, a sign, a blank or a
// number too large for size_t gives an error from from_chars.
std::optional<std::size_t> parseRecordNumber(const std::string& text)
{
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character that is no digit and calls that a success; comparing
    // the end refuses "12x", which would otherwise pass as 12.
    if (error != std::errc() || end != text.data() + text.size() || number == 0)
        return std::nullopt;
    return number;
}

// "60": from 0 to a day.
std::optional<int> parseSeconds(const std::string& text)
{
    // A signed type lets "-5" parse as a number, which the range check then refuses; 86400 seconds
    // are the day allowed at most.
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 0 || seconds > 86400)
        return std::nullopt;
    return seconds;
}

// "Battery Temp,Bus VBatt Voltage": the fields, or the reason they are wrong.
std::variant<std::vector<std::size_t>, std::string> parseChartFields(const std::string& text)
{
    // Holds indexes into kFieldTable in the order the captions were given; the chart request
    // carries these indexes, not the captions.
    std::vector<std::size_t> fields;
    std::size_t start = 0;
    // The end is included on purpose: after a trailing comma start equals the size, and the empty
    // caption found there is refused instead of being passed over. For "A,B" start goes 0, 2, 4,
    // and 4 is past the size of 3, which ends the loop.
    while (start <= text.size()) {
        // find() gives npos when no comma is left, and min() turns that into the end of the text,
        // so the last caption needs no case of its own.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string caption = text.substr(start, comma - start);
        // The caption must match exactly, case and blanks included: a blank after a comma becomes
        // part of the next caption.
        const auto found = std::find_if(kFieldTable.begin(), kFieldTable.end(),
                                        [&](const FieldDescriptor& field) { return field.caption == caption; });
        if (found == kFieldTable.end())
            return "--chart: no field is captioned \"" + caption + "\"";
        const auto field = static_cast<std::size_t>(found - kFieldTable.begin());
        // A caption given twice is drawn once, and so counts once against the maximum below.
        if (std::find(fields.begin(), fields.end(), field) == fields.end())
            fields.push_back(field);
        start = comma + 1;
    }
    if (fields.size() > kMaxChartFields)
        return "--chart: " + std::to_string(kMaxChartFields) + " fields at most";
    return fields;
}

// "1000x500", each side from 100 to 10000 pixels.
std::optional<std::pair<int, int>> parseChartSize(const std::string& text)
{
    int width = 0;
    int height = 0;
    const char* end = text.data() + text.size();
    // "1000x500" leaves afterWidth on the x. The test against end must come before the character
    // is read, since "1000" alone leaves nothing there to read.
    const auto [afterWidth, widthError] = std::from_chars(text.data(), end, width);
    if (widthError != std::errc() || afterWidth == end || *afterWidth != 'x')
        return std::nullopt;
    // With "1000x" the range is empty and from_chars reports an error; with "1000x500px" it stops
    // at the p, and the comparison with end refuses the text.
    const auto [afterHeight, heightError] = std::from_chars(afterWidth + 1, end, height);
    if (heightError != std::errc() || afterHeight != end)
        return std::nullopt;
    const auto fits = [](int side) { return side >= 100 && side <= 10000; };
    if (!fits(width) || !fits(height))
        return std::nullopt;
    return std::pair{width, height};
}

// The ending must be in lower case, and a path that is nothing but the ending, such as ".png", is
// refused by the length test.
bool hasChartExtension(const std::string& path)
{
    for (const char* extension : {".png", ".svg", ".pdf"})
        if (path.size() > 4 && path.ends_with(extension))
            return true;
    return false;
}

// One line per file, on the error stream, so that it never mixes with a CSV on standard output.
void printSummary(std::ostream& err, const FileSummary& summary)
{
    err << summary.file << ": " << summary.records << " records, " << summary.timeFrames << " time frames, "
        << summary.skippedShort << " skipped as too short, " << summary.droppedMalformed << " malformed, "
        << summary.cutOff << " cut off";
    // Tells of a log that was still being written or was cut while it was read: with 1000 bytes at
    // the opening and 1200 read, the line says that it grew from 1000 to 1200.
    if (summary.bytesRead != summary.sizeAtOpen)
        err << "; the file " << (summary.bytesRead > summary.sizeAtOpen ? "grew" : "shrank") << " from "
            << summary.sizeAtOpen << " to " << summary.bytesRead << " bytes while it was read";
    err << '\n';
}

void printWarning(std::ostream& err, const DecodeWarning& warning)
{
    // These two kinds concern the file as a whole, so no byte offset is printed for them; the
    // others name the place and the kind before the detail.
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
    /// With @p lineByLine, each record's line reaches the stream as it is
    /// written; with @p watch, each record is judged against the limits.
    StreamingSink(CsvWriter* csv, std::optional<std::size_t> keptNumber, std::ostream* lineByLine = nullptr,
                  LimitWatch* watch = nullptr)
        : m_csv(csv), m_keptNumber(keptNumber), m_lineByLine(lineByLine), m_watch(watch)
    {
    }

    /// Keeps every record in @p records too, for a chart of them all.
    void keepRecordsIn(RecordStore* records) { m_records = records; }
    /// Hands the CSV's records to @p writer instead, which formats them on other threads.
    void writeCsvInParallel(ParallelCsvWriter* writer) { m_parallel = writer; }

    // The text stays until the next call, so the records appended in between are judged under the
    // same time. It must come before the payload it belongs to.
    void setTimeText(std::string_view text) override
    {
        m_time = text;
        if (m_records)
            m_records->setTimeText(text);
    }
    // Hands one record to whatever is attached. The raw payload goes first to the consumers that
    // take it undecoded; the decoded values are then shared by the CSV writer, the limit watch and
    // the kept record.
    void appendPayload(PayloadView payload) override
    {
        // Raised before it is used, so the first record is number 1, as --tlm and the limit watch
        // count them.
        ++m_count;
        if (m_records)
            m_records->appendPayload(payload);
        if (m_parallel)
            m_parallel->writeRecord(payload);
        // An empty m_keptNumber equals no count, so without --tlm this is false for each record.
        const bool kept = m_keptNumber == m_count;
        // Saves the decoding when nobody here needs the values, as in a plain run over files whose
        // CSV is formatted in parallel.
        if (!m_csv && !kept && !m_watch)
            return;
        // m_values and m_noValue are reused from record to record, so whoever needs them after
        // this call must copy them.
        decodePayload(payload, m_values, m_noValue);
        if (m_csv)
            m_csv->writeRecord(m_values);
        if (m_watch)
            m_watch->judge(m_count, m_time, m_values, m_noValue);
        // Runs after both the CSV line and the judging, so a record's alarm lines go out together
        // with it and not with the next one.
        if (m_lineByLine) {
            // The writer's own buffer must reach the stream before the stream is flushed; the
            // other way round the line would wait for the next record.
            if (m_csv)
                m_csv->flush();
            m_lineByLine->flush();
        }
        // A copy, because the next record overwrites m_values.
        if (kept)
            m_kept = m_values;
    }

    // Counts records appended, whether or not a CSV is written; the summaries and the message
    // about a missing TLM record use it.
    std::size_t recordCount() const { return m_count; }
    // Empty until the record asked for has come, and still empty at the end when the input holds
    // fewer records.
    const std::optional<FieldValues>& keptRecord() const { return m_kept; }

private:
    // This and the other pointers are not owned: what they point to must outlive the sink. Null
    // switches that output off.
    CsvWriter* m_csv;
    std::optional<std::size_t> m_keptNumber;
    std::ostream* m_lineByLine;
    LimitWatch* m_watch;
    // The one consumer that grows with the input; it is set only when a chart is asked for.
    RecordStore* m_records = nullptr;
    // CsvOutput has either a plain or a parallel writer, so at most one of this and m_csv is set
    // and no record is written twice.
    ParallelCsvWriter* m_parallel = nullptr;
    std::string m_time;
    std::size_t m_count = 0;
    FieldValues m_values{};
    NoValueFlags m_noValue;
    std::optional<FieldValues> m_kept;
};

// One output of a run: standard output for "-", else a file that replaces the
// old one when the run ends, and only then. A file that cannot be opened still
// lets every record be decoded and summarised.
class OutputTarget {
public:
    // Opening happens here, but a failure is not reported yet: stream() then gives null and
    // finish() says why. The stream given as out is kept by reference and must outlive this
    // object.
    OutputTarget(std::string path, std::string what, std::ostream& out)
        : m_path(std::move(path)), m_what(std::move(what)), m_out(out)
    {
        if (!toStandardOutput())
            m_file.emplace(m_path);
    }

    // Whenever this is false m_file holds a value, which is what stream() and finish() rely on
    // when they use it without a test.
    bool toStandardOutput() const { return m_path == "-"; }
    const std::string& path() const { return m_path; }
    /// Null when the file could not be opened; its error comes with finish().
    std::ostream* stream() { return toStandardOutput() ? &m_out : m_file->isOpen() ? &m_file->stream() : nullptr; }
    /// Hands what is written on to a reader of standard output.
    void flushStandardOutput()
    {
        if (toStandardOutput())
            m_out.flush();
    }
    /// Puts the file in place unless @p stop was requested; false after saying why not.
    bool finish(std::ostream& err, std::stop_token stop = {})
    {
        if (toStandardOutput()) {
            // Standard output may hold back a write error until it is flushed, so the flush must
            // come before the state of the stream is tested. A full disk behind a redirection
            // shows up here.
            m_out.flush();
            if (m_out)
                return true;
            err << "cannot write the " << m_what << " to standard output\n";
            return false;
        }
        // commit() answers with an empty text on success and with the reason otherwise. This is
        // also where a file that could not be opened is reported.
        if (const std::string error = m_file->commit(stop); !error.empty()) {
            err << error << '\n';
            return false;
        }
        return true;
    }

private:
    std::string m_path;
    // Names the output in the message about standard output, as in "cannot write the CSV to
    // standard output".
    std::string m_what;
    std::ostream& m_out;
    std::optional<AtomicFile> m_file; ///< never committed: the old file stays
};

// The CSV of a run: lines are written as their records arrive.
class CsvOutput {
public:
    /// The header goes out at once, or with @p headerLater at writeHeader().
    /// With @p parallel, the lines are formatted on the other cores and reach
    /// the stream in blocks: for files, not for a stream followed line by line.
    CsvOutput(const ExportArguments& arguments, const std::string& separator, std::ostream& out,
              bool headerLater = false, bool parallel = false)
        : m_quiet(arguments.quiet)
    {
        // Leaves the target and both writers empty, and every method copes with that: nothing is
        // written and finish() succeeds.
        if (!arguments.writeCsv)
            return; // a chart alone
        m_target.emplace(arguments.csvPath, "CSV", out);
        // Without a stream no writer is made, so records are still decoded and counted while their
        // lines go nowhere; finish() then fails with the reason.
        if (std::ostream* stream = m_target->stream()) {
            // A decimal separator longer than the fast formatting allows falls back to the plain
            // writer, even when a parallel one was asked for.
            if (parallel && separator.size() <= kMaxFastCsvSeparator)
                m_parallel.emplace(*stream, separator, csvFormattingThreads());
            else
                m_writer.emplace(*stream, separator);
            if (!headerLater)
                writeHeader();
        }
    }

    /// Writes the header once, straight through to standard output.
    void writeHeader()
    {
        // A live run calls this at each connection and once more at its end, so with --reconnect
        // the flag keeps a second header out of the middle of the file.
        if (m_headerWritten || (!m_writer && !m_parallel))
            return;
        m_headerWritten = true;
        if (m_parallel) {
            m_parallel->writeHeader();
            return;
        }
        m_writer->writeHeader();
        // A reader at the other end of a pipe sees the header before the first record, which on a
        // live run may be long in coming.
        if (toStandardOutput()) {
            m_writer->flush();
            m_target->flushStandardOutput();
        }
    }

    // False as well when no CSV is written at all, so a caller cannot take false to mean that a
    // file is being written.
    bool toStandardOutput() const { return m_target && m_target->toStandardOutput(); }
    /// Null when the file could not be opened, or for a parallel CSV; an error comes with finish().
    CsvWriter* writer() { return m_writer ? &*m_writer : nullptr; }
    /// Null unless the CSV is formatted in parallel.
    ParallelCsvWriter* parallelWriter() { return m_parallel ? &*m_parallel : nullptr; }
    /// Forgets the lines: the old file stays as it was.
    void discard()
    {
        // Drops lines still held by the writers. The file needs no step of its own here, since it
        // replaces the old one only through finish().
        if (m_writer)
            m_writer->discard();
        if (m_parallel)
            m_parallel->discard();
    }
    /// Puts the last lines out and the file in place unless @p stop was
    /// requested; false after saying why not.
    bool finish(std::size_t records, std::ostream& err, std::stop_token stop = {})
    {
        // A run without a CSV has nothing that could fail.
        if (!m_target)
            return true;
        // The writers must hand over their last lines before the target is finished; afterwards
        // the file is in place and those lines would be missing from it.
        if (m_writer)
            m_writer->flush();
        if (m_parallel)
            m_parallel->flush();
        if (!m_target->finish(err, stop))
            return false;
        // With standard output there is no path worth naming, so the line is left out there as
        // well as under --quiet.
        if (!m_quiet && !toStandardOutput())
            err << "CSV written to " << m_target->path() << " (" << records << " records)\n";
        return true;
    }

private:
    // Declared before the writers, and so destroyed after them: both were made on the stream that
    // this one owns.
    std::optional<OutputTarget> m_target; ///< none for a chart alone
    bool m_quiet;
    std::optional<CsvWriter> m_writer;
    std::optional<ParallelCsvWriter> m_parallel;
    bool m_headerWritten = false;
};

// The limits of a run: the table, the alarms output and the watch that judges
// each record.
struct LimitsRun {
    // Filled before the watch is made from it. Sharing and the chart are given its address when
    // there are limits, so it must stay where it is during the run.
    LimitTable table;
    std::optional<OutputTarget> alarms;
    std::optional<OutputTarget> episodesFile;
    // Set whenever the watch is, even without --alarm-episodes: the summary counts episodes also
    // when no file takes them.
    std::optional<AlarmEpisodes> episodes;
    // Empty when no limits file was given; the rest of the code takes that as the sign that a run
    // has no limits.
    std::optional<LimitWatch> watch;

    // A plain pointer for the sink, null when there are no limits.
    LimitWatch* watcher() { return watch ? &*watch : nullptr; }
    /// Whether the alarms or their episodes go to standard output.
    bool alarmsToStandardOutput() const
    {
        return (alarms && alarms->toStandardOutput()) || (episodesFile && episodesFile->toStandardOutput());
    }
};

// Reads the limits file of @p arguments, naming its bad lines; false after
// saying why the run cannot go on.
bool startLimits(const ExportArguments& arguments, const std::string& separator, std::ostream& out,
                 std::ostream& err, LimitsRun& run)
{
    // Success without a watch: judging is simply off.
    if (arguments.limitsPath.empty())
        return true;
    LimitsFile file = readLimitsFile(arguments.limitsPath);
    // Bad lines are named even when the file is accepted, since the run then goes on with the
    // limits that remain. Only a refused file ends it.
    for (const std::string& problem : file.problems)
        err << problem << '\n';
    if (file.refused)
        return false; // judging against nothing would pass every record
    run.table = file.table;
    if (!arguments.alarmsPath.empty())
        run.alarms.emplace(arguments.alarmsPath, "alarms", out);
    // An alarms file that could not be opened gives null here, like no alarms file at all. Records
    // are still judged, and finishLimits() reports the file.
    run.watch.emplace(run.table, run.alarms ? run.alarms->stream() : nullptr, separator);
    if (!arguments.episodesPath.empty())
        run.episodesFile.emplace(arguments.episodesPath, "alarm episodes", out);
    run.episodes.emplace(run.episodesFile ? run.episodesFile->stream() : nullptr, separator);
    // The watch is given the address of the member, so run must not be copied or moved once this
    // function has filled it; that is why the caller passes it in by reference.
    run.watch->setEpisodes(&*run.episodes);
    return true;
}

// Puts the alarms in place unless @p stop was requested, and adds the limits
// to the summary and the status.
void finishLimits(const ExportArguments& arguments, LimitsRun& run, std::ostream& err, ExportStatus& status,
                  std::stop_token stop = {})
{
    // The episodes are set together with the watch, so this one test covers both.
    if (!run.watch)
        return;
    // Must come before the episodes file is finished, or the lines of the episodes still open
    // would miss the file.
    run.episodes->finish(); // the episodes still open end with the run
    if (run.alarms && !run.alarms->finish(err, stop))
        status = ExportStatus::Failed;
    if (run.episodesFile && !run.episodesFile->finish(err, stop))
        status = ExportStatus::Failed;
    if (!arguments.quiet) {
        run.watch->printSummary(err);
        run.episodes->printSummary(err);
    }
    // The comparison needs LimitLevel to rise with severity: --fail-on yellow is met by a worst
    // level of red, but --fail-on red is not met by yellow. A run that has already failed keeps
    // that status, so exit 3 means that the outputs handled so far went well.
    if (arguments.failOn && run.watch->worst() >= *arguments.failOn && status == ExportStatus::Ok) {
        status = ExportStatus::LimitsReached;
        // Said even with --quiet: a cron job's mail must tell why it failed.
        err << "limits: a record reached " << limitLevelText(run.watch->worst()) << " (--fail-on "
            << limitLevelText(*arguments.failOn) << ")\n";
    }
}

// A signal came after the reading: what is not yet in place stays as it was.
ExportStatus stoppedBeforeWriting(CsvOutput& csv, std::ostream& err)
{
    // Only the CSV has lines to drop; the alarms, chart and report stay as they were because
    // nobody finishes or writes them after this.
    csv.discard();
    err << "stopped by a signal; the outputs not yet written are left as they were\n";
    return ExportStatus::Stopped;
}

// The live counterpart of printSummary(): one line for the whole run, over all its connections,
// since the decoder that counts lives through every reconnection.
void printLiveSummary(std::ostream& err, const std::string& server, const LiveCounts& counts)
{
    err << server << ": " << counts.records << " records, " << counts.timeFrames << " time frames, "
        << counts.skippedShort << " skipped as too short, " << counts.malformed << " malformed, " << counts.cutOff
        << " cut off, " << counts.tooLong << " too long, " << counts.otherCommands << " of other KISS commands\n";
}

// Decodes what the server sends until it closes the connection or a stop; the
// CSV is written as the records arrive, to standard output line by line.
ExportStatus runLiveExport(const ExportArguments& arguments, const std::string& separator, std::ostream& out,
                           std::ostream& err, std::stop_token stop, LimitsRun& limits, ShareRun* sharing)
{
    // arguments.server must hold a value; runExport() calls this function only then.
    const std::string server = arguments.server->text();
    std::optional<PassRecorder> recorder;
    if (!arguments.recordPath.empty()) {
        // Opened before the CSV and before any connection, so a recording that cannot be made ends
        // the run while nothing has been written.
        recorder.emplace(arguments.recordPath);
        if (!recorder->isOpen()) {
            err << recorder->error() << '\n';
            return ExportStatus::Failed;
        }
    }
    // Nothing reaches standard output before a connection is made: a script
    // must not take a refused connection for an empty pass.
    CsvOutput csv(arguments, separator, out, true);
    // No record is kept, as --tlm is refused together with --connect. The stream is passed for
    // flushing when either the CSV or the alarms go to standard output: alarms alone must arrive
    // at once too.
    StreamingSink sink(csv.writer(), std::nullopt,
                       csv.toStandardOutput() || limits.alarmsToStandardOutput() ? &out : nullptr, limits.watcher());
    // With sharing, the decoder fills a sink that sharing puts before this one, and gets the limit
    // table along; otherwise it fills this one directly. The decoder also gets the recorder, so
    // decoding and recording are fed by the same push().
    LiveDecoder decoder(sharing ? sharing->sinkBefore(sink, true, limits.watch ? &limits.table : nullptr) : sink,
                        recorder ? &*recorder : nullptr);
    // Passes the state of the connection on to sharing, and does nothing without it, so the calls
    // below need no test.
    auto link = [sharing](std::string_view state) {
        if (sharing)
            sharing->setLink(state);
    };
    link("connecting");

    // A full disk would otherwise print the same error with each block of bytes received. The
    // decoding goes on without the recording, and the status at the end still turns to Failed.
    bool recordingReported = false;
    LinkOptions options;
    options.reconnect = arguments.reconnect;
    options.stopToken = stop;
    // These callbacks hold references to locals of this function, so options must not be used
    // after it returns.
    options.onBytes = [&](std::span<const std::uint8_t> bytes) {
        decoder.push(bytes);
        if (recorder && !recorder->error().empty() && !recordingReported) {
            err << recorder->error() << '\n' << std::flush;
            recordingReported = true;
        }
    };
    // Events that the run survives are silent under --quiet; the one that ends it, ConnectFailed,
    // is printed regardless.
    options.onEvent = [&](const LinkEvent& event) {
        switch (event.kind) {
        case LinkEvent::Kind::Connected:
            // The state is set and the header written before the message, so whoever waits for
            // "connected to" finds the header already out.
            link("connected");
            csv.writeHeader();
            if (!arguments.quiet)
                err << "connected to " << server << '\n' << std::flush;
            break;
        case LinkEvent::Kind::ConnectFailed:
            err << "cannot connect to " << server << ": " << event.reason << '\n';
            break;
        case LinkEvent::Kind::AttemptFailed:
            if (!arguments.quiet)
                err << "cannot connect to " << server << ": " << event.reason << "; trying again\n" << std::flush;
            break;
        case LinkEvent::Kind::Dropped:
            link("disconnected");
            // Tells the decoder of the break before bytes of a later connection are pushed. It is
            // called again when the link has ended, so two calls in a row must do no harm.
            decoder.connectionEnded();
            if (!arguments.quiet)
                err << "connection to " << server << " ended: " << event.reason << '\n' << std::flush;
            break;
        case LinkEvent::Kind::Retrying:
            // Comes for every second of a pause, so the link state may be set to the same text
            // several times in a row.
            link("connecting");
            if (!arguments.quiet && event.seconds == 1) // once a pause, as it ends
                err << "reconnecting to " << server << '\n' << std::flush;
            break;
        }
    };
    // Blocks until the link ends for good; the decoding and all the callbacks above happen inside
    // this call.
    const LinkEnd end = runKissLink(*arguments.server, options);
    if (recorder)
        recorder->removeIfEmpty(); // a pass never heard leaves no empty file
    // The header was never written on this path, and neither finish() nor finishLimits() runs, so
    // standard output stays empty and the old CSV and alarms files stay in place.
    if (end == LinkEnd::ConnectFailed) {
        csv.discard();
        return ExportStatus::Failed;
    }
    // Needed for a run ended by a signal, where no drop need have been reported.
    decoder.connectionEnded();
    link("disconnected");
    csv.writeHeader(); // stopped before any connection: the CSV still has its header
    if (!arguments.quiet)
        printLiveSummary(err, server, decoder.counts());

    // The records already printed are the user's: the CSV and the alarms go in
    // place even after a signal, which is how a live run is usually ended.
    const bool written = csv.finish(sink.recordCount(), err);
    // A recording that broke off fails the run although the CSV is complete, since the user asked
    // for both.
    ExportStatus status =
        written && (!recorder || recorder->error().empty()) ? ExportStatus::Ok : ExportStatus::Failed;
    // No stop token is passed here or to csv.finish() above, so a signal does not keep the files
    // from being put in place.
    finishLimits(arguments, limits, err, status);
    // finish() stands before the status test on purpose: the outbox gets its last wait even when
    // something else has already failed. A status of LimitsReached is kept when sharing fails.
    if (sharing && !sharing->finish(stop, arguments.quiet, err) && status == ExportStatus::Ok)
        status = ExportStatus::Failed;
    // A signal outranks every other result, including Failed and LimitsReached; the messages
    // printed before still tell of those.
    return stop.stop_requested() ? ExportStatus::Stopped : status;
}

// One file an output may write, or an input it must never touch.
struct NamedFile {
    // Serves as the name in messages and also as a key: outputsAreDistinct() and runExport()
    // compare it by its text, so a kind must be spelled the same in each place.
    const char* kind;
    std::string path;
};

// Every file the run may write.
std::vector<NamedFile> outputFiles(const ExportArguments& arguments)
{
    // Standard output is left out, being no file that could be overwritten. An output added to the
    // program must be added here as well, or it escapes both the check against the inputs and the
    // removal of leftovers.
    std::vector<NamedFile> outputs;
    if (arguments.writeCsv && arguments.csvPath != "-")
        outputs.push_back({"CSV", arguments.csvPath});
    if (arguments.chart)
        outputs.push_back({"chart", arguments.chart->path});
    if (!arguments.recordPath.empty())
        outputs.push_back({"recording", arguments.recordPath});
    if (!arguments.alarmsPath.empty() && arguments.alarmsPath != "-")
        outputs.push_back({"alarms", arguments.alarmsPath});
    if (!arguments.episodesPath.empty() && arguments.episodesPath != "-")
        outputs.push_back({"alarm episodes", arguments.episodesPath});
    // A dry run keeps nothing, so its outbox does not count as an output.
    if (arguments.share && !arguments.share->dryRun && !arguments.share->outboxPath.empty())
        outputs.push_back({"outbox", arguments.share->outboxPath});
    // The report goes beside the last file read, which may be any of them.
    if (arguments.tlmRecord) {
        // Which file will be the last one read is known only after the reading, so a report path
        // is listed for each. The name "stdin" must match the one runExport() uses when it writes
        // the report.
        for (const std::string& file : arguments.files)
            outputs.push_back({"TLM report", tlmReportPath(file == "-" ? "stdin" : file)});
    }
    return outputs;
}

// The outputs (CSV, TLM reports, recording, outbox) must not be any input nor each
// other, under any name: a raw log is worth more than anything made from it.
// Says why and returns false when one is.
bool outputsAreDistinct(const ExportArguments& arguments, std::ostream& err)
{
    std::vector<NamedFile> outputs = outputFiles(arguments);
    // Holds the limits file besides the logs, since an output written over it would destroy the
    // user's settings. Standard input is left out, as it has no path to compare.
    std::vector<NamedFile> inputs;
    for (const std::string& file : arguments.files)
        if (file != "-")
            inputs.push_back({"input file", file});
    if (!arguments.limitsPath.empty())
        inputs.push_back({"limits file", arguments.limitsPath});

    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const NamedFile& output = outputs[i];
        // The inputs come first, so an output that is both an input and another output is reported
        // as the input, which is the greater loss.
        for (const std::vector<NamedFile>* others : {&inputs, &outputs}) {
            for (std::size_t j = 0; j < others->size(); ++j) {
                const NamedFile& other = (*others)[j];
                // An output is not compared with itself nor with another of its kind. Only TLM
                // reports come several times, and of these a single one is written, so naming a
                // log twice on the command line is no clash.
                const bool sameOutput = others == &outputs && (j == i || std::string_view(other.kind) == output.kind);
                // sameFile() compares the files rather than the spelling, so that ./a.csv and
                // a.csv count as one.
                if (sameOutput || !sameFile(output.path, other.path))
                    continue;
                err << "the " << output.kind << " " << output.path << " is the " << other.kind << " " << other.path
                    << "; not overwriting it\n";
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Gives the arguments or a text that says what is wrong. The loop only gathers the options, so
// their order does not matter; the rules between options are checked after it, when all are known.
// An option given twice takes its last value.
std::variant<ExportArguments, std::string> parseExportArguments(std::span<const std::string> arguments)
{
    ExportArguments parsed;
    ChartRequest chart;
    // Kept apart from the values because --chart-out, --chart-x and --chart-size may come before
    // --chart; the request goes into the result only once the whole line is read.
    bool chartGiven = false;
    bool mission = false;
    std::optional<std::string> influxUrl;
    std::optional<std::string> influxToken;
    std::optional<std::string> mqttUrl;
    std::optional<std::string> mqttTopic;
    share::ShareStation station;
    bool dryRun = false;
    std::optional<int> shareTimeout;
    // Tells a CSV that was asked for from the default path, since with a chart or sharing over
    // files only the former is written.
    bool csvGiven = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is standard input and not an option. After "--" everything is a file, so a
        // log named -pass.kss can be given.
        if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
            parsed.files.push_back(argument);
            continue;
        }
        // Takes the next argument whatever it looks like, which lets "--csv -" and "--lat -33.9"
        // through. It moves i on, so it must be called once per option; at the end of the line it
        // gives null and leaves i alone.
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
            csvGiven = true;
        } else if (argument == "--chart") {
            const std::string* captions = value();
            if (!captions || captions->empty())
                return std::string("--chart needs field captions, parted by commas");
            auto fields = parseChartFields(*captions);
            // The variant holds a text only when the captions were wrong; otherwise the indexes
            // are taken out of it below.
            if (const auto* error = std::get_if<std::string>(&fields))
                return *error;
            chart.fields = std::get<std::vector<std::size_t>>(fields);
            chartGiven = true;
        } else if (argument == "--chart-out") {
            const std::string* path = value();
            if (!path || !hasChartExtension(*path))
                return std::string("--chart-out needs a path ending in .png, .svg or .pdf");
            chart.path = *path;
        } else if (argument == "--chart-x") {
            // The three names are checked first, so the choice below can take whatever is neither
            // record nor time for rtc.
            const std::string* axis = value();
            if (!axis || (*axis != "record" && *axis != "time" && *axis != "rtc"))
                return std::string("--chart-x needs record, time or rtc");
            chart.axis = *axis == "record" ? ChartAxis::RecordNumber
                       : *axis == "time"   ? ChartAxis::ReceptionTime
                                           : ChartAxis::SatelliteTime;
        } else if (argument == "--chart-size") {
            const std::string* size = value();
            const auto parsedSize = size ? parseChartSize(*size) : std::nullopt;
            if (!parsedSize)
                return std::string("--chart-size needs WIDTHxHEIGHT, each 100 to 10000 pixels");
            std::tie(chart.width, chart.height) = *parsedSize;
        } else if (argument == "--tlm") {
            const std::string* number = value();
            const auto record = number ? parseRecordNumber(*number) : std::nullopt;
            if (!record)
                return std::string("--tlm needs a record number from 1 up");
            parsed.tlmRecord = record;
        } else if (argument == "--connect") {
            const std::string* address = value();
            if (!address)
                return std::string("--connect needs HOST[:PORT]");
            std::string error;
            parsed.server = parseServerAddress(*address, &error);
            if (!parsed.server)
                return "--connect " + *address + ": " + error;
        } else if (argument == "--record") {
            const std::string* path = value();
            if (!path || path->empty())
                return std::string("--record needs a file");
            parsed.recordPath = *path;
        } else if (argument == "--reconnect") {
            parsed.reconnect = true;
        } else if (argument == "--limits" || argument == "--alarms" || argument == "--alarm-episodes") {
            const std::string* path = value();
            // The reference named argument still means the option after value() has moved i on, so
            // the message names the option and not its value.
            if (!path || path->empty())
                return argument + " needs a file";
            (argument == "--limits"   ? parsed.limitsPath
             : argument == "--alarms" ? parsed.alarmsPath
                                      : parsed.episodesPath) = *path;
        } else if (argument == "--fail-on") {
            const std::string* level = value();
            if (!level || (*level != "red" && *level != "yellow"))
                return std::string("--fail-on needs red or yellow");
            parsed.failOn = *level == "red" ? LimitLevel::Red : LimitLevel::Yellow;
        } else if (argument == "--share") {
            mission = true;
        } else if (argument == "--influx" || argument == "--influx-token" || argument == "--mqtt" ||
                   argument == "--mqtt-topic") {
            const std::string* given = value();
            if (!given || given->empty())
                return argument + " needs a value";
            (argument == "--influx"         ? influxUrl
             : argument == "--influx-token" ? influxToken
             : argument == "--mqtt"         ? mqttUrl
                                            : mqttTopic) = *given;
        } else if (argument == "--dry-run") {
            dryRun = true;
        } else if (argument == "--share-url" || argument == "--norad" || argument == "--callsign" ||
                   argument == "--lat" || argument == "--lon") {
            const std::string* given = value();
            if (!given || given->empty())
                return argument + " needs a value";
            // A pointer to a member picks the field to set, so the five station options share one
            // check and one assignment.
            std::string share::ShareStation::*field = argument == "--share-url" ? &share::ShareStation::url
                                                     : argument == "--norad"    ? &share::ShareStation::noradId
                                                     : argument == "--callsign" ? &share::ShareStation::callsign
                                                     : argument == "--lat"      ? &share::ShareStation::latitude
                                                                                : &share::ShareStation::longitude;
            station.*field = *given;
        } else if (argument == "--refused") {
            const std::string* action = value();
            const std::pair<const char*, RefusedRequest::Action> actions[] = {
                {"list", RefusedRequest::Action::List},
                {"retry", RefusedRequest::Action::Retry},
                {"drop", RefusedRequest::Action::Drop},
            };
            // A missing value matches no entry because of the test on action, and so ends in the
            // same message as an unknown word.
            const auto* found = std::find_if(std::begin(actions), std::end(actions),
                                             [&](const auto& known) { return action && *action == known.first; });
            if (found == std::end(actions))
                return std::string("--refused takes list, retry or drop");
            parsed.refused.emplace();
            parsed.refused->action = found->second;
        } else if (argument == "--share-timeout") {
            const std::string* seconds = value();
            shareTimeout = seconds ? parseSeconds(*seconds) : std::nullopt;
            if (!shareTimeout)
                return std::string("--share-timeout needs seconds, 0 to 86400");
        } else if (argument == "--report") {
            parsed.report = true;
        } else if (argument == "--quiet") {
            parsed.quiet = true;
        } else if (argument == "--help" || argument == "-h") {
            // Parsing goes on, so a wrong option beside --help is still an error; only the demand
            // for a log file is waived at the end. runExport() does not look at this flag, so the
            // caller must.
            parsed.help = true;
        } else {
            return "unknown option " + argument;
        }
    }
    // Checked before the other rules and returned early, so the rest of this function can assume
    // an ordinary export.
    if (parsed.refused) {
        // A mode of its own: it reads and changes the outbox, nothing else.
        share::ShareStation urlAlone;
        // A station with nothing but the URL differs from the one given as soon as any other
        // station option was used, so a field added to ShareStation is covered as long as its
        // comparison covers it.
        urlAlone.url = station.url;
        if (mission || influxUrl || influxToken || mqttUrl || mqttTopic || dryRun || shareTimeout || station != urlAlone || parsed.server ||
            !parsed.files.empty() ||
            chartGiven || csvGiven || !parsed.limitsPath.empty() || !parsed.alarmsPath.empty() ||
            !parsed.episodesPath.empty() || parsed.failOn ||
            !parsed.recordPath.empty() || parsed.reconnect || parsed.tlmRecord || parsed.report)
            return std::string("--refused takes no log file and no option but --share-url");
        // An empty URL means every server; one that was given must name a destination, or the
        // action would match nothing without a word.
        if (!station.url.empty() && share::destinationOf(station.url).empty())
            return std::string("--share-url is no valid http or https URL");
        parsed.refused->url = station.url;
        return parsed;
    }
    // Refuses one without the other: with --chart alone the two sides are true and false, with
    // --chart-out alone false and true.
    if (chartGiven != !chart.path.empty())
        return std::string("--chart and --chart-out go together");
    if (chartGiven) {
        parsed.chart = chart;
        // A chart replaces the CSV unless --csv was given, even if that names the default path.
        parsed.writeCsv = csvGiven;
    }
    share::ShareStation callsignAlone;
    // The callsign is the one station value that InfluxDB and MQTT use too, so it may come without
    // --share, while the other four may not.
    callsignAlone.callsign = station.callsign;
    if (!mission && station != callsignAlone)
        return std::string("--share-url, --norad, --lat and --lon need --share");
    if (influxToken && !influxUrl)
        return std::string("--influx-token needs --influx");
    if (mqttTopic && !mqttUrl)
        return std::string("--mqtt-topic needs --mqtt");
    if (mission || influxUrl || mqttUrl) {
        ShareRequest share;
        share.mission = mission;
        share.given = station;
        if (influxUrl)
            share.influx = share::InfluxSettings{*influxUrl, influxToken.value_or(""), station.callsign};
        if (mqttUrl)
            share.mqtt = share::MqttSettings{*mqttUrl, mqttTopic.value_or(""), station.callsign};
        share.dryRun = dryRun;
        // Without --share-timeout the default held by ShareRequest itself remains.
        share.timeoutSeconds = shareTimeout.value_or(share.timeoutSeconds);
        if (dryRun && parsed.server)
            return std::string("--dry-run is for log files");
        // The dry run prints its requests on the same stream, and the two could not be told apart
        // there.
        if (dryRun && csvGiven && parsed.csvPath == "-")
            return std::string("the CSV and the dry run cannot both go to standard output");
        // Sharing log files writes no CSV unless asked, while a live run keeps writing it by
        // default. With a chart the choice has been made above.
        if (!parsed.server && !chartGiven)
            parsed.writeCsv = csvGiven;
        parsed.share = share;
    } else if (dryRun || shareTimeout || station != share::ShareStation{}) {
        return std::string("--dry-run, --share-timeout and --callsign need --share, --influx or --mqtt");
    }
    // Without limits nothing is judged, so these options would yield empty files or a check that
    // can never fail.
    if (parsed.limitsPath.empty() && (!parsed.alarmsPath.empty() || !parsed.episodesPath.empty() || parsed.failOn))
        return std::string("--alarms, --alarm-episodes and --fail-on need --limits");
    // Each comparison counts as 0 or 1: a CSV and alarms both on "-" add up to 2 and are refused.
    // The default CSV path is not "-", so it adds nothing.
    if ((parsed.csvPath == "-") + (parsed.alarmsPath == "-") + (parsed.episodesPath == "-") > 1)
        return std::string("only one of the CSV, the alarms and the alarm episodes can go to standard output");
    // A live run takes its records from the server alone, and returns here before the rule that
    // demands a log file.
    if (parsed.server) {
        if (!parsed.files.empty())
            return std::string("--connect takes no log file");
        if (parsed.tlmRecord || parsed.report || parsed.chart)
            return std::string("--tlm, --report and --chart are for log files");
        return parsed;
    }
    if (!parsed.recordPath.empty() || parsed.reconnect)
        return std::string("--record and --reconnect need --connect");
    if (parsed.files.empty() && !parsed.help)
        return std::string("no log file given");
    return parsed;
}

// Carries out what parseExportArguments() accepted and relies on its checks: it does not repeat
// them. A failure of one output or one file does not end the run; it is kept in the status while
// the rest goes on.
ExportStatus runExport(const ExportArguments& arguments, const TextLocale& locale, std::ostream& out,
                       std::ostream& err, std::stop_token stop, const ChartRenderer& renderChart)
{
    if (arguments.refused)
        return handleRefused(*arguments.refused, out, err) ? ExportStatus::Ok : ExportStatus::Failed;
    // Must come before anything below: removing leftovers and opening outputs already touch the
    // disk beside these paths.
    if (!outputsAreDistinct(arguments, err))
        return ExportStatus::UsageError;
    // What a run of ours killed half way left beside the files it writes.
    for (const NamedFile& output : outputFiles(arguments))
        if (std::string_view(output.kind) != "recording" && std::string_view(output.kind) != "outbox")
            removeLeftoverTemporaries(output.path);
    // Declared before the sink that gets a pointer to its watch, so it outlives that sink.
    LimitsRun limits;
    if (!startLimits(arguments, locale.decimalSeparator, out, err, limits))
        return ExportStatus::UsageError;
    std::unique_ptr<ShareRun> sharing;
    if (arguments.share) {
        // start() gives null for two reasons, and this flag parts them: incomplete settings are a
        // usage error, anything else a failure.
        bool usageError = false;
        sharing = ShareRun::start(*arguments.share, out, err, usageError);
        if (!sharing)
            return usageError ? ExportStatus::UsageError : ExportStatus::Failed;
    }
    // The pointer is only lent; the ShareRun is destroyed here after the live run has returned.
    if (arguments.server)
        return runLiveExport(arguments, locale.decimalSeparator, out, err, stop, limits, sharing.get());

    ExportStatus status = ExportStatus::Ok;
    const std::string separator = locale.decimalSeparator;
    // A stream on standard input is followed as a live pass is: each line as
    // its record arrives, and a signal ends it like the end of the input.
    const bool followsStream = std::find(arguments.files.begin(), arguments.files.end(), "-") != arguments.files.end();
    // The header is written at once, unlike in a live run. Parallel formatting sends lines out in
    // blocks, so it is left off when a stream is among the inputs.
    CsvOutput csv(arguments, separator, out, false, !followsStream);
    const bool streamsOut = followsStream && (csv.toStandardOutput() || limits.alarmsToStandardOutput());
    StreamingSink sink(csv.writer(), arguments.tlmRecord, streamsOut ? &out : nullptr, limits.watcher());
    // Null when the plain writer is in use, and csv.writer() is null when this one is, so the CSV
    // has a single source of lines.
    sink.writeCsvInParallel(csv.parallelWriter());
    if (streamsOut)
        out.flush();
    // Stays empty unless a chart is asked for; then it holds every record of the run, and memory
    // grows with the input.
    RecordStore chartRecords;
    if (arguments.chart)
        sink.keepRecordsIn(&chartRecords);
    FrameSink& decodeInto =
        sharing ? sharing->sinkBefore(sink, followsStream, limits.watch ? &limits.table : nullptr) : sink;
    DecodeOptions options;
    options.stopToken = stop;
    if (arguments.report)
        options.onWarning = [&err](const DecodeWarning& warning) { printWarning(err, warning); };
    // Counts files that could be read, even those without a record. The run stops short below when
    // it is 0, so lastRead is never null where the report is written.
    std::size_t filesRead = 0;
    const std::string* lastRead = nullptr;
    for (const std::string& file : arguments.files) {
        // The 0 is the descriptor of standard input. Files and stream go into the same sink, so
        // record numbers run on: with 100 records in the first file, the second starts at 101.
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
            // Files named after the stream are not read, since the signal asked for the end of the
            // run.
            break;
        }
        // Returns without finishing anything, so the CSV and the alarms of earlier runs stay, and
        // the files already decoded are lost to this run.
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
        // Makes the exit status 1 but does not end the loop: the other files are still decoded and
        // their records written.
        if (summary.failed())
            status = ExportStatus::Failed;
        if (!summary.readFailed) {
            ++filesRead;
            lastRead = &file;
        }
        if (!summary.readFailed && !arguments.quiet)
            printSummary(err, summary);
        // Sends the summary on before the next file, which may take long.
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
    // Asks the token anew at each call, as a signal may come at any moment between the steps
    // below.
    const auto stopped = [&] { return stop.stop_requested() && !followsStream; };
    if (stopped())
        return stoppedBeforeWriting(csv, err);

    // The chart is drawn into memory and the report is made as text before anything is put in
    // place, so a signal up to then costs no old file.
    std::string chartFile;
    bool chartDrawn = false;
    if (arguments.chart && !stop.stop_requested()) {
        // Without limits the renderer gets null instead of an empty table.
        const LimitTable* table = limits.watch ? &limits.table : nullptr;
        // The caller may pass no renderer; asking for a chart then fails the run, but the CSV is
        // still written.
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
        // Empty when the number is beyond the last record: --tlm 500 over files with 120 records
        // ends here. The CSV is still put in place and the status becomes Failed.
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
    // A token without a source never reports a stop, so the CSV and the alarms of a followed
    // stream are put in place even though a signal ended it.
    const std::stop_token commitUnlessStopped = followsStream ? std::stop_token() : stop;
    if (!csv.finish(sink.recordCount(), err, commitUnlessStopped))
        status = ExportStatus::Failed;
    finishLimits(arguments, limits, err, status, commitUnlessStopped);
    // Comes after finishLimits(), so when a record reached the --fail-on level the run ends with
    // LimitsReached even if sharing failed as well.
    if (!shared && status == ExportStatus::Ok)
        status = ExportStatus::Failed;
    // A stream ended by a signal has its CSV and alarms in place by now and needs no message. If a
    // chart or a report was asked for too, it will not be written, and the user is told so.
    if (stop.stop_requested()) // a stream's usual end, unless more was asked of it
        return followsStream && !arguments.chart && !report ? ExportStatus::Stopped : stoppedBeforeWriting(csv, err);
    // Writes @p content to @p path and says @p done, or why not.
    const auto putInPlace = [&](const std::string& path, const std::string& content, const std::string& done) {
        // Takes the real stop token and not commitUnlessStopped, so a signal keeps the chart or
        // the report from replacing the old file, also when a stream was followed.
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
    // Catches a signal that came while the chart or the report was being written; without it the
    // run could end with Ok although an output was left out.
    if (stop.stop_requested())
        return stoppedBeforeWriting(csv, err);
    return status;
}

} // namespace veltra
