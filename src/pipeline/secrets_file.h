#pragma once

// --secrets FILE: the URLs and the token that would otherwise stand on the
// command line, where every local user reads them in /proc/PID/cmdline. The
// file has conf.ini's form, "KEY = value" lines, and is the user's alone.

#include <string>
#include <variant>

namespace veltra {

/// What a secrets file gives; empty where it gives nothing.
struct RunSecrets {
    std::string shareUrl;    ///< SHARE_URL: the submit URL, as --share-url
    std::string influxUrl;   ///< INFLUX_URL: as --influx
    std::string influxToken; ///< INFLUX_TOKEN: as --influx-token
    std::string mqttUrl;     ///< MQTT_URL: as --mqtt
};

/// The environment variable whose token is taken when no option or file gives one.
inline constexpr const char* kInfluxTokenVariable = "VELTRA_INFLUX_TOKEN";

/// The secrets in the file at @p path, or why it will not do: it is missing,
/// cannot be read, is no regular file or larger than 64 KiB, is another
/// user's, its group or others may read or write it, a line is no
/// "KEY = value" or holds a key that is no secret of a run
/// ("secrets.ini:3: CALLSIGN is no key of a secrets file (SHARE_URL, ...)").
std::variant<RunSecrets, std::string> readSecretsFile(const std::string& path);

} // namespace veltra
