#include "export_arguments.h"

#include "chart_arguments.h"
#include "export_command.h"
#include "export_help.h"
#include "live/kiss_tcp_client.h"
#include "sharing_arguments.h"

#include <limits>
#include <utility>

namespace veltra {

namespace exporter {

void pathOption(cli::CommandLine& commandLine, const char* name, std::string& target, const char* valueName,
                const char* description)
{
    commandLine.option(name, target, valueName, description, cli::notEmpty("not a path"));
}

void textOption(cli::CommandLine& commandLine, const char* name, std::string& target, const char* valueName,
                const char* description)
{
    commandLine.option(name, target, valueName, description, cli::notEmpty("not a value"));
}

namespace {

// What the options give as text, before it becomes part of ExportArguments.
struct OptionTexts {
    long long tlmRecord = 0;
    std::string server;
    std::string failOn;
    ChartOptions chart;
    SharingOptions sharing;
};

// FILE, --csv, --tlm, --report and --quiet: the log files and what is made of them.
void addFileOptions(cli::CommandLine& commandLine, ExportArguments& parsed, OptionTexts& texts)
{
    commandLine.arguments("FILE", parsed.files,
                          "a KISS log file; - follows a KISS stream on standard input until\n"
                          "it ends or until SIGINT or SIGTERM; with --csv - each record's\n"
                          "line is written as it arrives");
    pathOption(commandLine, "--csv", parsed.csvPath, "PATH",
               "write the CSV to PATH (default all_veltra.csv; - for standard output)");
    commandLine.flag("--time-columns", parsed.timeColumns,
                     "begin each CSV line with the record number, its reception time and\n"
                     "its estimated time (UTC, ISO 8601)");
    commandLine.option("--tlm", texts.tlmRecord, "N",
                       "also write the TLM report of record N beside the last FILE read",
                       cli::wholeNumber(1, std::numeric_limits<long long>::max(), "not a record number from 1 up"));
    commandLine.flag("--report", parsed.report, "list every frame that did not become a record");
    commandLine.flag("--quiet", parsed.quiet, "print no per-file summary");
}

// --connect, --record and --reconnect: a live pass instead of log files.
void addLiveOptions(cli::CommandLine& commandLine, ExportArguments& parsed, OptionTexts& texts)
{
    commandLine.option("--connect", texts.server, "HOST[:PORT]",
                       "decode live from a KISS TCP server (a TNC such as Direwolf;\n"
                       "port 8001 unless given; an IPv6 address with a port in brackets,\n"
                       "[::1]:8001) until it closes the connection, or until SIGINT or\n"
                       "SIGTERM; with --csv - each record's line is written as it arrives",
                       [](const std::string& address) {
                           std::string error;
                           return parseServerAddress(address, &error) ? std::string() : error;
                       });
    pathOption(commandLine, "--record", parsed.recordPath, "FILE.kss",
               "also record the pass to FILE.kss, a new file");
    commandLine.flag("--reconnect", parsed.reconnect, "keep trying: before the first connection and after a drop");
}

// --limits, --alarms, --alarm-episodes and --fail-on.
void addLimitsOptions(cli::CommandLine& commandLine, ExportArguments& parsed, OptionTexts& texts)
{
    pathOption(commandLine, "--limits", parsed.limitsPath, "FILE",
               "judge every record against the limits in FILE (caption = red_low\n"
               "yellow_low yellow_high red_high); the summary counts each field out");
    pathOption(commandLine, "--alarms", parsed.alarmsPath, "PATH",
               "write a line per record and field out of limits (- standard output)");
    pathOption(commandLine, "--alarm-episodes", parsed.episodesPath, "PATH",
               "write a line per episode: a field out of limits at one level\n"
               "and side from one record to another (- standard output)");
    commandLine.option("--fail-on", texts.failOn, "LEVEL",
                       "exit 3 when any record reached LEVEL (red, or yellow: yellow or red)",
                       cli::oneOf({"red", "yellow"}));
}

// The values of --tlm, --connect and --fail-on, whose texts the parse checked.
void takeCheckedValues(const OptionTexts& texts, const GivenOptions& given, ExportArguments& parsed)
{
    if (given("--tlm"))
        parsed.tlmRecord = static_cast<std::size_t>(texts.tlmRecord);
    if (given("--connect"))
        parsed.server = parseServerAddress(texts.server, nullptr);
    if (given("--fail-on"))
        parsed.failOn = texts.failOn == "red" ? LimitLevel::Red : LimitLevel::Yellow;
}

std::string checkLimits(const ExportArguments& parsed)
{
    if (parsed.limitsPath.empty() && (!parsed.alarmsPath.empty() || !parsed.episodesPath.empty() || parsed.failOn))
        return "--alarms, --alarm-episodes and --fail-on need --limits";
    return {};
}

std::string checkStandardOutput(const ExportArguments& parsed)
{
    if ((parsed.csvPath == "-") + (parsed.alarmsPath == "-") + (parsed.episodesPath == "-") > 1)
        return "only one of the CSV, the alarms and the alarm episodes can go to standard output";
    return {};
}

// A live pass or log files, each with the options that are for it.
std::string checkInput(const ExportArguments& parsed)
{
    if (parsed.server) {
        if (!parsed.files.empty())
            return "--connect takes no log file";
        if (parsed.tlmRecord || parsed.report || parsed.chart)
            return "--tlm, --report and --chart are for log files";
        return {};
    }
    if (!parsed.recordPath.empty() || parsed.reconnect)
        return "--record and --reconnect need --connect";
    if (parsed.files.empty())
        return "no log file given";
    return {};
}

// Completes @p parsed from the options' texts; empty, or why the options are
// refused. The order of the checks decides which of many faults is named.
std::string completeArguments(ExportArguments& parsed, OptionTexts& texts, GivenOptions& given)
{
    if (std::string refusal = takeSecrets(texts.sharing, given); !refusal.empty())
        return refusal;
    takeCheckedValues(texts, given, parsed);
    if (given("--refused"))
        return takeRefused(texts.sharing, given, parsed);
    std::string refusal = takeChart(texts.chart, given, parsed);
    if (refusal.empty())
        refusal = takeSharing(texts.sharing, given, parsed);
    if (refusal.empty())
        refusal = checkLimits(parsed);
    if (refusal.empty())
        refusal = checkStandardOutput(parsed);
    if (refusal.empty())
        refusal = checkInput(parsed);
    return refusal;
}

} // namespace

} // namespace exporter

std::variant<ExportArguments, cli::Exit> parseExportArguments(std::span<const std::string> arguments)
{
    using namespace exporter;
    ExportArguments parsed;
    OptionTexts texts;
    cli::CommandLine commandLine("veltra-export", exportHelp());
    addFileOptions(commandLine, parsed, texts);
    addLiveOptions(commandLine, parsed, texts);
    addLimitsOptions(commandLine, parsed, texts);
    addChartOptions(commandLine, texts.chart);
    addSharingOptions(commandLine, texts.sharing);
    addDashboardOptions(commandLine, texts.sharing);
    addOutboxOptions(commandLine, texts.sharing);
    if (auto exit = commandLine.parse(std::vector<std::string>(arguments.begin(), arguments.end())))
        return *std::move(exit);
    GivenOptions given(commandLine);
    if (const std::string refusal = completeArguments(parsed, texts, given); !refusal.empty())
        return commandLine.refuse(refusal);
    return parsed;
}

} // namespace veltra
