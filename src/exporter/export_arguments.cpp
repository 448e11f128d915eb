/*
 * Declares the exporter's options and turns a parsed command line into ExportArguments. Options
 * whose text can be used as it stands write straight into the result, while the others land in
 * OptionTexts first. After a successful parse, completeArguments() converts those texts and then
 * checks the options against one another. A check reports a fault as a text and success as an
 * empty one, and the first text found becomes the program's refusal. The conversions come before
 * the cross-checks because these look at the converted members, not at the texts.
 */
#include "export_arguments.h"

#include "chart_arguments.h"
#include "export_command.h"
#include "export_help.h"
#include "field_list.h"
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
    // Signed and wider than a record number needs to be, to match the range check of --tlm;
    // takeCheckedValues() casts it once it is known to be at least 1.
    long long tlmRecord = 0;
    std::string server;
    std::string failOn;
    ChartOptions chart;
    SharingOptions sharing;
    bool listFields = false;
    std::string fieldListFormat;
};

// FILE, --connect, --record and --reconnect: log files, or a live pass.
void addInputOptions(cli::CommandLine& commandLine, ExportArguments& parsed, OptionTexts& texts)
{
    commandLine.arguments("FILE", parsed.files, "a KISS log file; - a KISS stream on standard input");
    commandLine.complete("FILE", cli::Completion::files("kss"));
    commandLine.option("--connect", texts.server, "HOST[:PORT]",
                       "decode live from a KISS TCP server (default port 8001)",
                       [](const std::string& address) {
                           std::string error;
                           constexpr std::string_view kPortHint = "write --connect HOST:PORT (localhost:8001)";
                           return parseServerAddress(address, &error, kPortHint) ? std::string() : error;
                       });
    pathOption(commandLine, "--record", parsed.recordPath, "FILE.kss", "also record the pass to FILE.kss, a new file");
    commandLine.flag("--reconnect", parsed.reconnect, "keep trying before the first connection and after drops");
}

// --csv, --tlm, --report and --quiet: what is made of the records.
void addOutputOptions(cli::CommandLine& commandLine, ExportArguments& parsed, OptionTexts& texts)
{
    pathOption(commandLine, "--csv", parsed.csvPath, "PATH", "the CSV (default all_veltra.csv; - standard output)");
    commandLine.flag("--time-columns", parsed.timeColumns,
                     "the record number and its UTC times before the values");
    commandLine.option("--tlm", texts.tlmRecord, "N", "also the TLM report of record N, beside the last FILE",
                       cli::wholeNumber(1, std::numeric_limits<long long>::max(), "not a record number from 1 up"));
    commandLine.flag("--report", parsed.report, "list every frame that did not become a record");
    commandLine.flag("--quiet", parsed.quiet, "print no per-file summary");
}

// --limits, --alarms, --alarm-episodes and --fail-on.
void addLimitsOptions(cli::CommandLine& commandLine, ExportArguments& parsed, OptionTexts& texts)
{
    pathOption(commandLine, "--limits", parsed.limitsPath, "FILE", "judge every record against the limits in FILE");
    pathOption(commandLine, "--alarms", parsed.alarmsPath, "PATH", "a line per record and field out of limits");
    pathOption(commandLine, "--alarm-episodes", parsed.episodesPath, "PATH",
               "a line per episode of a field out of limits");
    commandLine.choice("--fail-on", texts.failOn, "LEVEL", "exit 3 when a record reached LEVEL: red or yellow",
                       {"red", "yellow"});
}

// --list-fields and --format.
void addFieldListOptions(cli::CommandLine& commandLine, OptionTexts& texts)
{
    commandLine.flag("--list-fields", texts.listFields, "list the fields: caption, unit, tab, InfluxDB/MQTT name");
    commandLine.choice("--format", texts.fieldListFormat, "FORM", "the list as text (columns, the default) or csv",
                       {"text", "csv"});
}

// --list-fields reads nothing and writes nothing but the list.
std::string takeFieldList(const OptionTexts& texts, const cli::CommandLine& commandLine, ExportArguments& parsed)
{
    // Reached without --list-fields only when --format was given, or when called on its own; the
    // empty text then means there is nothing to do.
    if (!texts.listFields)
        return commandLine.given("--format") ? "--format needs --list-fields" : "";
    // Goes by the names that were given rather than by the parsed values, so even an option set to
    // its default is refused here.
    for (const std::string& name : commandLine.givenNames())
        if (name != "--list-fields" && name != "--format")
            return "--list-fields takes no log file and no option but --format";
    // An omitted --format leaves the text empty, which falls to Columns just as "text" does.
    parsed.listFields = texts.fieldListFormat == "csv" ? FieldListFormat::Csv : FieldListFormat::Columns;
    return {};
}

// The values of --tlm, --connect and --fail-on, whose texts the parse checked.
void takeCheckedValues(const OptionTexts& texts, const GivenOptions& given, ExportArguments& parsed)
{
    // Without the test, the initial 0 would become a record number, though records count from 1;
    // tlmRecord stays unset instead.
    if (given("--tlm"))
        parsed.tlmRecord = static_cast<std::size_t>(texts.tlmRecord);
    // No error text is asked for, since the check of --connect has already accepted this address.
    if (given("--connect"))
        parsed.server = parseServerAddress(texts.server, nullptr);
    // The choice admits only "red" and "yellow", so whatever is not red is yellow. A third level
    // would need a branch of its own here.
    if (given("--fail-on"))
        parsed.failOn = texts.failOn == "red" ? LimitLevel::Red : LimitLevel::Yellow;
}

std::string checkLimits(const ExportArguments& parsed)
{
    // Each of these outputs depends on judged records, and without a limits file there is nothing
    // to judge them by. --limits alone is accepted.
    if (parsed.limitsPath.empty() && (!parsed.alarmsPath.empty() || !parsed.episodesPath.empty() || parsed.failOn))
        return "--alarms, --alarm-episodes and --fail-on need --limits";
    return {};
}

std::string checkStandardOutput(const ExportArguments& parsed)
{
    // Each comparison counts as 0 or 1, and "+" binds tighter than ">": with --csv - and --alarms
    // - the sum is 1 + 1 + 0 = 2, which is refused. One "-" gives 1 and passes.
    if ((parsed.csvPath == "-") + (parsed.alarmsPath == "-") + (parsed.episodesPath == "-") > 1)
        return "only one of the CSV, the alarms and the alarm episodes can go to standard output";
    return {};
}

// A live pass or log files, each with the options that are for it.
std::string checkInput(const ExportArguments& parsed)
{
    // parsed.server is set by takeCheckedValues() and parsed.chart by takeChart(), so both have to
    // run before this check; otherwise a live pass would look like a run without log files.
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
std::string completeArguments(ExportArguments& parsed, OptionTexts& texts, GivenOptions& given,
                              const cli::CommandLine& commandLine)
{
    // Comes first because a field list needs no input: the later checks would refuse it for having
    // no log file. --format alone is sent the same way to get its own message.
    if (texts.listFields || commandLine.given("--format"))
        return takeFieldList(texts, commandLine, parsed);
    // GivenOptions also counts options marked as given by the secrets file, so the secrets are
    // taken before anything below asks it.
    if (std::string refusal = takeSecrets(texts.sharing, given); !refusal.empty())
        return refusal;
    takeCheckedValues(texts, given, parsed);
    // Work on refused frames returns here, before the chart, limits and input checks, so it is not
    // refused for lacking a log file.
    if (given("--refused"))
        return takeRefused(texts.sharing, given, parsed);
    // From here on a step runs only while refusal is empty, so the first fault found is the one
    // reported.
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

// The order inside matters: the options are bound to parsed and texts, parse() fills them, and
// only then can completeArguments() read them.
std::variant<ExportArguments, cli::Exit> parseExportArguments(std::span<const std::string> arguments)
{
    using namespace exporter;
    ExportArguments parsed;
    OptionTexts texts;
    cli::CommandLine commandLine("veltra-export", exportHelp());
    commandLine.heading("Input");
    addInputOptions(commandLine, parsed, texts);
    commandLine.heading("Outputs");
    addOutputOptions(commandLine, parsed, texts);
    commandLine.heading("Limits");
    addLimitsOptions(commandLine, parsed, texts);
    commandLine.heading("Chart");
    addChartOptions(commandLine, texts.chart);
    commandLine.heading("Sharing");
    addSharingOptions(commandLine, texts.sharing);
    addOutboxOptions(commandLine, texts.sharing);
    commandLine.heading("Dashboards");
    addDashboardOptions(commandLine, texts.sharing);
    commandLine.heading("Fields");
    addFieldListOptions(commandLine, texts);
    // A value here means that the program ends now, with help or a fault for instance;
    // completeArguments() then never sees half-filled texts.
    if (auto exit = commandLine.parse(std::vector<std::string>(arguments.begin(), arguments.end())))
        return *std::move(exit);
    // Keeps a reference to commandLine, which must therefore outlive it, and adds to it the
    // options that come from the secrets file.
    GivenOptions given(commandLine);
    if (const std::string refusal = completeArguments(parsed, texts, given, commandLine); !refusal.empty())
        return commandLine.refuse(refusal);
    return parsed;
}

} // namespace veltra
