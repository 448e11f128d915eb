#include "export_command.h"

#include "chart/chart_series.h"
#include "decoder/field_table.h"
#include "export_help.h"
#include "pipeline/secrets_file.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>

namespace veltra {

namespace {

// "Battery Temp,Bus VBatt Voltage": the fields, or the reason they are wrong.
std::variant<std::vector<std::size_t>, std::string> parseChartFields(const std::string& text)
{
    std::vector<std::size_t> fields;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string caption = text.substr(start, comma - start);
        const auto found = std::find_if(kFieldTable.begin(), kFieldTable.end(),
                                        [&](const FieldDescriptor& field) { return field.caption == caption; });
        if (found == kFieldTable.end())
            return "no field is captioned \"" + caption + "\"";
        const auto field = static_cast<std::size_t>(found - kFieldTable.begin());
        if (std::find(fields.begin(), fields.end(), field) == fields.end())
            fields.push_back(field);
        start = comma + 1;
    }
    if (fields.size() > kMaxChartFields)
        return std::to_string(kMaxChartFields) + " fields at most";
    return fields;
}

// "1000x500", each side from 100 to 10000 pixels.
std::optional<std::pair<int, int>> parseChartSize(const std::string& text)
{
    int width = 0;
    int height = 0;
    const char* end = text.data() + text.size();
    const auto [afterWidth, widthError] = std::from_chars(text.data(), end, width);
    if (widthError != std::errc() || afterWidth == end || *afterWidth != 'x')
        return std::nullopt;
    const auto [afterHeight, heightError] = std::from_chars(afterWidth + 1, end, height);
    if (heightError != std::errc() || afterHeight != end)
        return std::nullopt;
    const auto fits = [](int side) { return side >= 100 && side <= 10000; };
    if (!fits(width) || !fits(height))
        return std::nullopt;
    return std::pair{width, height};
}

bool hasChartExtension(const std::string& path)
{
    for (const char* extension : {".png", ".svg", ".pdf"})
        if (path.size() > 4 && path.ends_with(extension))
            return true;
    return false;
}

} // namespace

std::variant<ExportArguments, cli::Exit> parseExportArguments(std::span<const std::string> arguments)
{
    ExportArguments parsed;
    ChartRequest chart;
    std::string chartCaptions;
    std::string chartAxis;
    std::string chartSize;
    long long tlmRecord = 0;
    std::string server;
    std::string failOn;
    std::string refusedAction;
    bool mission = false;
    std::string influxUrl;
    std::string influxToken;
    std::string mqttUrl;
    std::string mqttTopic;
    std::string secretsPath;
    share::ShareStation station;
    bool dryRun = false;
    long long shareTimeout = 0;

    cli::CommandLine commandLine("veltra-export", exporter::exportHelp());
    const auto path = [&](const char* name, std::string& target, const char* what, const char* description) {
        commandLine.option(name, target, what, description, cli::notEmpty("not a path"));
    };
    const auto text = [&](const char* name, std::string& target, const char* what, const char* description) {
        commandLine.option(name, target, what, description, cli::notEmpty("not a value"));
    };
    commandLine.arguments("FILE", parsed.files,
                          "a KISS log file; - follows a KISS stream on standard input until\n"
                          "it ends or until SIGINT or SIGTERM; with --csv - each record's\n"
                          "line is written as it arrives");
    path("--csv", parsed.csvPath, "PATH",
         "write the CSV to PATH (default all_veltra.csv; - for standard output)");
    commandLine.option("--tlm", tlmRecord, "N", "also write the TLM report of record N beside the last FILE read",
                       cli::wholeNumber(1, std::numeric_limits<long long>::max(), "not a record number from 1 up"));
    commandLine.flag("--report", parsed.report, "list every frame that did not become a record");
    commandLine.flag("--quiet", parsed.quiet, "print no per-file summary");
    commandLine.option("--connect", server, "HOST[:PORT]",
                       "decode live from a KISS TCP server (a TNC such as Direwolf;\n"
                       "port 8001 unless given; an IPv6 address with a port in brackets,\n"
                       "[::1]:8001) until it closes the connection, or until SIGINT or\n"
                       "SIGTERM; with --csv - each record's line is written as it arrives",
                       [](const std::string& address) {
                           std::string error;
                           return parseServerAddress(address, &error) ? std::string() : error;
                       });
    path("--record", parsed.recordPath, "FILE.kss", "also record the pass to FILE.kss, a new file");
    commandLine.flag("--reconnect", parsed.reconnect, "keep trying: before the first connection and after a drop");
    path("--limits", parsed.limitsPath, "FILE",
         "judge every record against the limits in FILE (caption = red_low\n"
         "yellow_low yellow_high red_high); the summary counts each field out");
    path("--alarms", parsed.alarmsPath, "PATH",
         "write a line per record and field out of limits (- standard output)");
    path("--alarm-episodes", parsed.episodesPath, "PATH",
         "write a line per episode: a field out of limits at one level\n"
         "and side from one record to another (- standard output)");
    commandLine.option("--fail-on", failOn, "LEVEL", "exit 3 when any record reached LEVEL (red, or yellow: yellow or red)",
                       cli::oneOf({"red", "yellow"}));
    commandLine.option("--chart", chartCaptions, "CAPTIONS",
                       "draw up to 6 fields, named by their captions and parted by commas,\n"
                       "over all records of the files; no CSV is written unless --csv is given",
                       [](const std::string& captions) {
                           const auto fields = parseChartFields(captions);
                           const auto* error = std::get_if<std::string>(&fields);
                           return error ? *error : std::string();
                       });
    commandLine.option("--chart-out", chart.path, "PATH", "where the chart goes: PATH.png, PATH.svg or PATH.pdf",
                       [](const std::string& file) {
                           return hasChartExtension(file) ? std::string() : "not a path ending in .png, .svg or .pdf";
                       });
    commandLine.option("--chart-x", chartAxis, "AXIS",
                       "the horizontal axis: record (number, the default), time (reception\n"
                       "time, UTC) or rtc (the on-board clock)",
                       cli::oneOf({"record", "time", "rtc"}));
    commandLine.option("--chart-size", chartSize, "WxH", "the chart's size in pixels (default 1000x500)",
                       [](const std::string& size) {
                           return parseChartSize(size) ? std::string() : "not WIDTHxHEIGHT, each 100 to 10000 pixels";
                       });
    commandLine.flag("--share", mission,
                     "share every frame that has a reception time with the mission: queue\n"
                     "it in the outbox and send it; with log files no CSV is written unless\n"
                     "--csv is given");
    commandLine.flag("--dry-run", dryRun,
                     "with --share, --influx or --mqtt: print each request or message\n"
                     "instead, and send and keep nothing");
    text("--share-url", station.url, "URL", "the mission's submit URL (STATION)");
    text("--norad", station.noradId, "N", "the satellite's NORAD catalogue number (STATION)");
    text("--callsign", station.callsign, "CALL", "the station's callsign (STATION)");
    text("--lat", station.latitude, "DEG", "the station's latitude (STATION)");
    text("--lon", station.longitude, "DEG", "the station's longitude (STATION)");
    text("--influx", influxUrl, "URL",
         "write every record that has a reception time to InfluxDB, through\n"
         "the outbox: URL is its write endpoint, as\n"
         "http://localhost:8086/write?db=veltra (the precision is set to ns);\n"
         "a point per record, tagged station=CALLSIGN; --dry-run prints them");
    text("--influx-token", influxToken, "T",
         "send T as \"Authorization: Token T\" (default $VELTRA_INFLUX_TOKEN,\n"
         "else INFLUX_TOKEN in conf.ini); every local user can read the\n"
         "command line: keep it in the environment or in --secrets FILE");
    text("--mqtt", mqttUrl, "URL",
         "publish each record, each alarm and the station's status on the MQTT\n"
         "broker of URL (mqtt://host:1883, mqtts://host:8883, user and\n"
         "password in it) under TOPIC/telemetry, TOPIC/alarms, TOPIC/status");
    text("--mqtt-topic", mqttTopic, "TOPIC", "the topic (default MQTT_TOPIC in conf.ini, or veltra2/CALLSIGN)");
    path("--secrets", secretsPath, "FILE",
         "read the URLs and the token from FILE instead of the command line,\n"
         "which every local user can read: KEY = value lines of SHARE_URL\n"
         "(with --share), INFLUX_URL (as --influx), INFLUX_TOKEN and MQTT_URL\n"
         "(as --mqtt); no other user may read FILE");
    commandLine.option("--share-timeout", shareTimeout, "S",
                       "wait at most S seconds at the end for the outbox to empty and the\n"
                       "broker to take every message (default 60)",
                       cli::wholeNumber(0, 86400, "not a number of seconds from 0 to 86400"));
    commandLine.option("--refused", refusedAction, "ACTION",
                       "the frames that servers refused: list them (a line each: server,\n"
                       "reception time, digest, status, the answer's first line, parted by\n"
                       "tabs), retry them (the next --share sends them) or drop them; every\n"
                       "server's, or --share-url's alone",
                       cli::oneOf({"list", "retry", "drop"}));
    if (auto exit = commandLine.parse(std::vector<std::string>(arguments.begin(), arguments.end())))
        return *std::move(exit);
    const auto refuse = [&](std::string_view reason) { return commandLine.refuse(reason); };
    ShareRequest::Names names;
    std::set<std::string, std::less<>> fromSecrets;
    if (commandLine.given("--secrets")) {
        const auto read = readSecretsFile(secretsPath);
        if (const auto* problem = std::get_if<std::string>(&read))
            return refuse("--secrets " + *problem);
        const RunSecrets& secrets = std::get<RunSecrets>(read);
        // Each stands for its option; SHARE_URL only with --share, as conf.ini's.
        const struct {
            const char* option;
            const char* key;
            const std::string* value;
            std::string* target;
            const char* ShareRequest::Names::*name;
        } taken[] = {
            {"--share-url", "SHARE_URL", &secrets.shareUrl, mission ? &station.url : nullptr,
             &ShareRequest::Names::shareUrl},
            {"--influx", "INFLUX_URL", &secrets.influxUrl, &influxUrl, &ShareRequest::Names::influxUrl},
            {"--influx-token", "INFLUX_TOKEN", &secrets.influxToken, &influxToken,
             &ShareRequest::Names::influxToken},
            {"--mqtt", "MQTT_URL", &secrets.mqttUrl, &mqttUrl, &ShareRequest::Names::mqttUrl},
        };
        for (const auto& secret : taken) {
            if (secret.value->empty() || !secret.target)
                continue;
            if (commandLine.given(secret.option))
                return refuse(std::string(secret.option) + " and " + secret.key + " in " + secretsPath +
                              ": give one of them");
            *secret.target = *secret.value;
            names.*secret.name = secret.key;
            fromSecrets.insert(secret.option);
        }
    }
    const auto given = [&](const char* name) {
        return commandLine.given(name) || fromSecrets.contains(name);
    };

    const bool chartGiven = given("--chart");
    const bool csvGiven = given("--csv");
    if (chartGiven)
        chart.fields = std::get<std::vector<std::size_t>>(parseChartFields(chartCaptions));
    if (given("--chart-x"))
        chart.axis = chartAxis == "record" ? ChartAxis::RecordNumber
                   : chartAxis == "time"   ? ChartAxis::ReceptionTime
                                           : ChartAxis::SatelliteTime;
    if (given("--chart-size"))
        std::tie(chart.width, chart.height) = *parseChartSize(chartSize);
    if (given("--tlm"))
        parsed.tlmRecord = static_cast<std::size_t>(tlmRecord);
    if (given("--connect"))
        parsed.server = parseServerAddress(server, nullptr);
    if (given("--fail-on"))
        parsed.failOn = failOn == "red" ? LimitLevel::Red : LimitLevel::Yellow;
    if (given("--refused")) {
        parsed.refused.emplace();
        parsed.refused->action = refusedAction == "list"    ? RefusedRequest::Action::List
                               : refusedAction == "retry" ? RefusedRequest::Action::Retry
                                                          : RefusedRequest::Action::Drop;
    }
    if (parsed.refused) {
        // A mode of its own: it reads and changes the outbox, nothing else.
        share::ShareStation urlAlone;
        urlAlone.url = station.url;
        if (mission || given("--influx") || given("--influx-token") || given("--mqtt") || given("--mqtt-topic") || dryRun ||
            given("--secrets") ||
            given("--share-timeout") || station != urlAlone || parsed.server ||
            !parsed.files.empty() ||
            chartGiven || csvGiven || !parsed.limitsPath.empty() || !parsed.alarmsPath.empty() ||
            !parsed.episodesPath.empty() || parsed.failOn ||
            !parsed.recordPath.empty() || parsed.reconnect || parsed.tlmRecord || parsed.report)
            return refuse("--refused takes no log file and no option but --share-url");
        if (!station.url.empty() && share::destinationOf(station.url).empty())
            return refuse("--share-url is no valid http or https URL");
        parsed.refused->url = station.url;
        return parsed;
    }
    if (chartGiven != !chart.path.empty())
        return refuse("--chart and --chart-out go together");
    if (chartGiven) {
        parsed.chart = chart;
        parsed.writeCsv = csvGiven;
    }
    share::ShareStation callsignAlone;
    callsignAlone.callsign = station.callsign;
    if (!mission && station != callsignAlone)
        return refuse("--share-url, --norad, --lat and --lon need --share");
    if (given("--influx-token") && !given("--influx"))
        return refuse(
            std::string(names.influxToken) +
            " needs InfluxDB's URL (--influx, or INFLUX_URL in --secrets FILE): a token alone goes nowhere");
    if (given("--mqtt-topic") && !given("--mqtt"))
        return refuse("--mqtt-topic needs --mqtt");
    if (mission || given("--influx") || given("--mqtt")) {
        ShareRequest share;
        share.mission = mission;
        share.given = station;
        if (given("--influx")) {
            // The environment's token, like conf.ini's, is for a URL without a user and password of its own.
            const char* environmentToken = std::getenv(kInfluxTokenVariable);
            if (influxToken.empty() && environmentToken &&
                !share::credentialsOf(influxUrl).value_or(share::UrlCredentials{}).hasLogin())
                influxToken = environmentToken;
            share.influx = share::InfluxSettings{influxUrl, influxToken, station.callsign};
        }
        share.names = names;
        if (given("--mqtt"))
            share.mqtt = share::MqttSettings{mqttUrl, mqttTopic, station.callsign};
        share.dryRun = dryRun;
        if (given("--share-timeout"))
            share.timeoutSeconds = static_cast<int>(shareTimeout);
        if (dryRun && parsed.server)
            return refuse("--dry-run is for log files");
        if (dryRun && csvGiven && parsed.csvPath == "-")
            return refuse("the CSV and the dry run cannot both go to standard output");
        if (!parsed.server && !chartGiven)
            parsed.writeCsv = csvGiven;
        parsed.share = share;
    } else if (dryRun || given("--share-timeout") || station != share::ShareStation{} || given("--secrets")) {
        return refuse(
            "--dry-run, --share-timeout, --callsign and --secrets need --share, --influx or --mqtt");
    }
    if (parsed.limitsPath.empty() && (!parsed.alarmsPath.empty() || !parsed.episodesPath.empty() || parsed.failOn))
        return refuse("--alarms, --alarm-episodes and --fail-on need --limits");
    if ((parsed.csvPath == "-") + (parsed.alarmsPath == "-") + (parsed.episodesPath == "-") > 1)
        return refuse("only one of the CSV, the alarms and the alarm episodes can go to standard output");
    if (parsed.server) {
        if (!parsed.files.empty())
            return refuse("--connect takes no log file");
        if (parsed.tlmRecord || parsed.report || parsed.chart)
            return refuse("--tlm, --report and --chart are for log files");
        return parsed;
    }
    if (!parsed.recordPath.empty() || parsed.reconnect)
        return refuse("--record and --reconnect need --connect");
    if (parsed.files.empty())
        return refuse("no log file given");
    return parsed;
}

} // namespace veltra
