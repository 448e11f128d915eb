/*
 * Turns the sharing, InfluxDB, MQTT and outbox options into the requests that a run carries in its
 * ExportArguments. The add functions tie the options to the fields of SharingOptions; the take
 * functions then check the parsed values and return an empty string, or the reason for refusing
 * them. takeSecrets() has to come before takeSharing(), because it fills in values from the
 * secrets file and marks their options as given, which the later checks and shareRequest() rely
 * on. takeRefused() serves a separate mode that excludes sharing and exports alike.
 */
#include "sharing_arguments.h"

#include "pipeline/secrets_file.h"
#include "sharing/shown_url.h"

#include <cstdlib>
#include <variant>

namespace veltra::exporter {

namespace {

// The options that only sharing, InfluxDB or MQTT take; empty, or why they
// are refused.
std::string checkSharing(const SharingOptions& options, const GivenOptions& given)
{
    // A station with nothing but the user's callsign: any difference from it means that another
    // station option was set. The callsign is let through because InfluxDB and MQTT use it too, so
    // --callsign with --influx passes while --lat with --influx is refused.
    share::ShareStation callsignAlone;
    callsignAlone.callsign = options.station.callsign;
    if (!options.mission && options.station != callsignAlone)
        return "--share-url, --norad, --lat and --lon need --share";
    // The message uses the name under which the token came, the option or the key in the secrets
    // file.
    if (given("--influx-token") && !given("--influx"))
        return std::string(options.names.influxToken) +
               " needs InfluxDB's URL (--influx, or INFLUX_URL in --secrets FILE): a token alone goes nowhere";
    if (given("--mqtt-topic") && !given("--mqtt"))
        return "--mqtt-topic needs --mqtt";
    const bool shares = options.mission || given("--influx") || given("--mqtt");
    // Only the callsign can still make the station differ from an empty one here, as the first
    // check has refused the rest without --share. A secrets file that supplies neither the
    // InfluxDB nor the MQTT URL is refused here too, unless one of them is on the command line or
    // --share is set.
    if (!shares && (options.dryRun || given("--share-timeout") || options.station != share::ShareStation{} ||
                    given("--secrets")))
        return "--dry-run, --share-timeout, --callsign and --secrets need --share, --influx or --mqtt";
    return {};
}

std::string influxToken(const SharingOptions& options)
{
    // The environment's token, like conf.ini's, is for a URL without a user and password of its own.
    const char* environmentToken = std::getenv(kInfluxTokenVariable);
    // A token from the options or the secrets file wins over the environment's. The null test must
    // stay ahead of the return, since a std::string cannot be built from a null pointer.
    if (options.influxToken.empty() && environmentToken &&
        !share::credentialsOf(options.influxUrl).value_or(share::UrlCredentials{}).hasLogin())
        return environmentToken;
    return options.influxToken;
}

ShareRequest shareRequest(const SharingOptions& options, const GivenOptions& given)
{
    ShareRequest share;
    share.mission = options.mission;
    share.given = options.station;
    // given() also holds for a URL that takeSecrets() supplied. Without one, influx stays empty,
    // and mqtt below likewise.
    if (given("--influx"))
        share.influx =
            share::InfluxSettings{options.influxUrl, influxToken(options), options.station.callsign};
    share.names = options.names;
    if (given("--mqtt"))
        share.mqtt = share::MqttSettings{options.mqttUrl, options.mqttTopic, options.station.callsign};
    share.dryRun = options.dryRun;
    // Without the option, ShareRequest keeps its own default. The cast loses nothing, because the
    // option accepts only 0 to 86400.
    if (given("--share-timeout"))
        share.timeoutSeconds = static_cast<int>(options.timeout);
    return share;
}

} // namespace

void addSharingOptions(cli::CommandLine& commandLine, SharingOptions& options)
{
    commandLine.flag("--share", options.mission,
                     "share every frame with a reception time with the mission");
    commandLine.flag("--dry-run", options.dryRun,
                     "print each request or message instead of sending it");
    // These options share one ShareStation, which lets the checks compare it whole instead of
    // asking for each option.
    share::ShareStation& station = options.station;
    textOption(commandLine, "--share-url", station.url, "URL", "the mission's submit URL (STATION)");
    textOption(commandLine, "--norad", station.noradId, "N",
               "the satellite's NORAD catalogue number (STATION)");
    textOption(commandLine, "--callsign", station.callsign, "CALL", "the station's callsign (STATION)");
    textOption(commandLine, "--lat", station.latitude, "DEG", "the station's latitude (STATION)");
    textOption(commandLine, "--lon", station.longitude, "DEG", "the station's longitude (STATION)");
}

void addDashboardOptions(cli::CommandLine& commandLine, SharingOptions& options)
{
    textOption(commandLine, "--influx", options.influxUrl, "URL",
               "a point per record to InfluxDB's write endpoint URL");
    textOption(commandLine, "--influx-token", options.influxToken, "T",
               "InfluxDB's token (safer in $VELTRA_INFLUX_TOKEN)");
    textOption(commandLine, "--mqtt", options.mqttUrl, "URL",
               "publish records, alarms and status on the MQTT broker");
    textOption(commandLine, "--mqtt-topic", options.mqttTopic, "TOPIC",
               "the topic (default veltra2/CALLSIGN)");
    pathOption(commandLine, "--secrets", options.secretsPath, "FILE",
               "the URLs and the token from FILE, not the command line");
}

void addOutboxOptions(cli::CommandLine& commandLine, SharingOptions& options)
{
    // Zero is accepted; the upper bound is one day.
    commandLine.option("--share-timeout", options.timeout, "S",
                       "wait at most S seconds at the end for the servers (60)",
                       cli::wholeNumber(0, 86400, "not a number of seconds from 0 to 86400"));
    // takeRefused() maps these words to actions, so a change to the list needs one there as well.
    commandLine.choice("--refused", options.refusedAction, "ACTION",
                       "the frames servers refused: list, retry or drop them", {"list", "retry", "drop"});
}

// Copies the secrets into the options as if they had been typed. On a refusal, the entries before
// the conflicting one have already been copied and marked, so the caller must not go on with the
// options.
std::string takeSecrets(SharingOptions& options, GivenOptions& given)
{
    if (!given("--secrets"))
        return {};
    const auto read = readSecretsFile(options.secretsPath);
    // The result holds either the problem as text or the secrets; the std::get below relies on
    // this return.
    if (const auto* problem = std::get_if<std::string>(&read))
        return "--secrets " + *problem;
    const RunSecrets& secrets = std::get<RunSecrets>(read);
    // Each stands for its option; SHARE_URL only with --share, as conf.ini's.
    const struct {
        // Each row holds the option, its key in the file, the value read, the field to fill (null
        // when the key does not apply) and the member of Names that records where the value came
        // from.
        const char* option;
        const char* key;
        const std::string* value;
        std::string* target;
        const char* ShareRequest::Names::*name;
    } taken[] = {
        {"--share-url", "SHARE_URL", &secrets.shareUrl, options.mission ? &options.station.url : nullptr,
         &ShareRequest::Names::shareUrl},
        {"--influx", "INFLUX_URL", &secrets.influxUrl, &options.influxUrl, &ShareRequest::Names::influxUrl},
        {"--influx-token", "INFLUX_TOKEN", &secrets.influxToken, &options.influxToken,
         &ShareRequest::Names::influxToken},
        {"--mqtt", "MQTT_URL", &secrets.mqttUrl, &options.mqttUrl, &ShareRequest::Names::mqttUrl},
    };
    for (const auto& secret : taken) {
        // An empty value counts as absent: it neither clashes with the option nor marks it as
        // given.
        if (secret.value->empty() || !secret.target)
            continue;
        // The same setting from both places is refused rather than ranked: --influx together with
        // a filled INFLUX_URL ends here.
        if (given(secret.option))
            return std::string(secret.option) + " and " + secret.key + " in " + options.secretsPath +
                   ": give one of them";
        *secret.target = *secret.value;
        // From here on, messages name the key that the user wrote. Names keeps a bare pointer,
        // which stays valid because the keys are string literals.
        options.names.*secret.name = secret.key;
        given.markGivenBySecrets(secret.option);
    }
    return {};
}

std::string takeRefused(const SharingOptions& options, const GivenOptions& given, ExportArguments& arguments)
{
    // The request is created before the checks, so its presence does not mean that it was
    // accepted; only an empty return does.
    arguments.refused.emplace();
    // Whatever is neither "list" nor "retry" becomes Drop, which holds only while the command line
    // admits just the three words. A fourth word added there would drop frames unless it is
    // handled here.
    arguments.refused->action = options.refusedAction == "list"    ? RefusedRequest::Action::List
                                : options.refusedAction == "retry" ? RefusedRequest::Action::Retry
                                                                   : RefusedRequest::Action::Drop;
    // The same comparison as in checkSharing(), with the URL as the one field that may be set.
    share::ShareStation urlAlone;
    urlAlone.url = options.station.url;
    if (options.mission || given("--influx") || given("--influx-token") || given("--mqtt") ||
        given("--mqtt-topic") || options.dryRun || given("--secrets") || given("--share-timeout") ||
        options.station != urlAlone || arguments.server || !arguments.files.empty() || given("--chart") ||
        given("--csv") || !arguments.limitsPath.empty() || !arguments.alarmsPath.empty() ||
        !arguments.episodesPath.empty() || arguments.failOn || !arguments.recordPath.empty() ||
        arguments.reconnect || arguments.tlmRecord || arguments.report)
        return "--refused takes no log file and no option but --share-url";
    // The URL is optional, so only one that was given is checked.
    if (!options.station.url.empty() && share::destinationOf(options.station.url).empty())
        return "--share-url is no valid http or https URL";
    arguments.refused->url = options.station.url;
    return {};
}

std::string takeSharing(const SharingOptions& options, const GivenOptions& given, ExportArguments& arguments)
{
    // This comes before the early return below, so that a stray option such as --mqtt-topic alone
    // is refused and not silently ignored.
    if (std::string refusal = checkSharing(options, given); !refusal.empty())
        return refusal;
    if (!options.mission && !given("--influx") && !given("--mqtt"))
        return {};
    if (options.dryRun && arguments.server)
        return "--dry-run is for log files";
    if (options.dryRun && given("--csv") && arguments.csvPath == "-")
        return "the CSV and the dry run cannot both go to standard output";
    // For log files without a chart, sharing replaces the CSV unless --csv asks for it: --share
    // with a log writes none. With a server or a chart, writeCsv keeps the value it had.
    if (!arguments.server && !given("--chart"))
        arguments.writeCsv = given("--csv");
    // Set last, so that arguments.share is filled only for options that passed every check above.
    arguments.share = shareRequest(options, given);
    return {};
}

} // namespace veltra::exporter
