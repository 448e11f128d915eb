/*
 * Reads URLs and a token from a file of "KEY = value" lines and refuses one whose owner or mode is
 * wrong. Lines are parsed only after the owner and mode checks, and the first fault ends the
 * reading with a message in place of the secrets.
 */
#include "secrets_file.h"

#include "config/config_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace veltra {

std::variant<RunSecrets, std::string> readSecretsFile(const std::string& path)
{
    std::string problem;
    const std::optional<std::string> text = config::readConfigText(path, problem);
    // No text and no problem means that the file is missing.
    if (!text)
        return path + ": " + (problem.empty() ? std::string("no such file") : problem);
    // As ssh with its keys: a secret that others could read, or put there, is none.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return path + ": " + std::strerror(errno);
    // The effective user counts: a run as root refuses a file that belongs to an ordinary user.
    if (status.st_uid != ::geteuid())
        return path + ": owned by another user; make it yours alone (chown, then chmod 600 " + path + ")";
    // 077 covers all group and other bits: 0640 leaves 040 and is refused, 0600 and 0400 leave 0.
    if ((status.st_mode & 077) != 0)
        return path + ": its group or other users may read or change it; make it yours alone: chmod 600 " +
               path;
    RunSecrets secrets;
    const std::pair<const char*, std::string RunSecrets::*> keys[] = {
        {"SHARE_URL", &RunSecrets::shareUrl},
        {"INFLUX_URL", &RunSecrets::influxUrl},
        {"INFLUX_TOKEN", &RunSecrets::influxToken},
        {"MQTT_URL", &RunSecrets::mqttUrl},
    };
    for (const config::ConfigLine& line : config::configLines(*text)) {
        const std::string where = path + ":" + std::to_string(line.number) + ": ";
        if (line.key.empty())
            return where + "no KEY = value";
        bool known = false;
        for (const auto& [key, value] : keys) {
            if (line.key == key) {
                // A key given twice keeps its last value.
                secrets.*value = std::string(line.value);
                known = true;
            }
        }
        // The key is named, never its value: that may be a secret.
        if (!known)
            return where + line.key +
                   " is no key of a secrets file (SHARE_URL, INFLUX_URL, INFLUX_TOKEN, MQTT_URL)";
    }
    return secrets;
}

} // namespace veltra
