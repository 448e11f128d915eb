#pragma once

// The options of sharing: the mission's STATION, InfluxDB and MQTT with
// --secrets FILE for their URLs and token, the outbox's wait, and --refused,
// a mode of its own.

#include "cli/command_line.h"
#include "export_arguments.h"
#include "export_command.h"
#include "outbox/submit_settings.h"
#include "pipeline/share_run.h"

#include <string>

namespace veltra::exporter {

/// What the options of sharing give, before it becomes a ShareRequest or a
/// RefusedRequest.
struct SharingOptions {
    bool mission = false; ///< --share
    bool dryRun = false;
    share::ShareStation station;
    std::string influxUrl;
    std::string influxToken;
    std::string mqttUrl;
    std::string mqttTopic;
    std::string secretsPath;
    long long timeout = 0;     ///< --share-timeout
    std::string refusedAction; ///< --refused
    ShareRequest::Names names; ///< the options, or the keys of --secrets FILE that stood for them
};

/// Declares --share, --dry-run and STATION's options.
void addSharingOptions(cli::CommandLine& commandLine, SharingOptions& options);
/// Declares --influx, --influx-token, --mqtt, --mqtt-topic and --secrets.
void addDashboardOptions(cli::CommandLine& commandLine, SharingOptions& options);
/// Declares --share-timeout and --refused.
void addOutboxOptions(cli::CommandLine& commandLine, SharingOptions& options);

/// Takes the URLs and the token of --secrets FILE as the options they stand
/// for; empty, or why the file or an option beside it is refused.
std::string takeSecrets(SharingOptions& options, GivenOptions& given);

/// Puts --refused's request in @p arguments; empty, or why it is refused: it
/// reads and changes the outbox, and takes no option but --share-url.
std::string takeRefused(const SharingOptions& options, const GivenOptions& given, ExportArguments& arguments);

/// Puts the sharing that the options ask for in @p arguments, which then
/// write a CSV of log files only with --csv; empty, or why they are refused.
std::string takeSharing(const SharingOptions& options, const GivenOptions& given, ExportArguments& arguments);

} // namespace veltra::exporter
