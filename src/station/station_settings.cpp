/*
 * Turns the text of a settings file into station settings, collecting every problem found instead
 * of stopping at the first. Each line is offered to the settings shared with conf.ini first, and
 * only a key unknown there is tried as one of the station's own. Requirements that span several
 * keys are judged after the last line, since keys may come in any order. Settings are filled in
 * even when problems are listed, so a caller has to look at the problems before using them.
 */
#include "station_settings.h"

#include "live/kiss_tcp_client.h"
#include "mqtt/mqtt_publisher.h"
#include "outbox/influx_destination.h"
#include "outbox/submit_settings.h"
#include "station_log.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

namespace veltra::station {

namespace {

// The whole text must be the number: from_chars stops quietly at the first foreign character, so
// "10x" is caught by comparing its end. It also reports overflow rather than wrapping, so 70000 as
// a 16-bit port is refused and does not become 4464.
template <typename Number>
std::optional<Number> wholeNumber(std::string_view text, Number least, Number most)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least || value > most)
        return std::nullopt;
    return value;
}

// Why @p value will not do for @p key, or nothing; @p settings takes it when it does.
std::string applyStationKey(const std::string& key, std::string_view value, StationSettings& settings)
{
    if (key == "PASS_GAP") {
        // Without a unit the value counts seconds. An empty value gets no unit either and is then
        // refused by wholeNumber.
        const char unit = value.empty() ? '\0' : value.back();
        const int scale = unit == 'h' ? 3600 : unit == 'm' ? 60 : 1;
        const std::optional<int> count =
            wholeNumber(unit == 'h' || unit == 'm' || unit == 's' ? value.substr(0, value.size() - 1) : value, 1,
                        24 * 3600);
        // The count alone may reach 86400, so the product is checked again: "10m" gives 600 and
        // passes, "25h" gives 90000 and is refused. The largest product, 86400 * 3600, still fits
        // a 32-bit int.
        if (!count || *count * scale > 24 * 3600)
            return "PASS_GAP must be seconds (600), or minutes or hours (10m, 1h), up to a day";
        settings.passGap = std::chrono::seconds(*count * scale);
    } else if (key == "KEEP_DAYS") {
        // A refused number leaves none here, which elsewhere means that every recording is kept;
        // only the returned problem tells the two apart.
        settings.keepDays = wholeNumber<unsigned>(value, 1, 36500);
        if (!settings.keepDays)
            return "KEEP_DAYS must be a number of days from 1";
    } else if (key == "METRICS_PORT") {
        settings.metricsPort = wholeNumber<std::uint16_t>(value, 1, 65535);
        if (!settings.metricsPort)
            return "METRICS_PORT must be a port from 1 to 65535";
    } else if (key == "METRICS_ADDRESS") {
        unsigned char address[16];
        // inet_pton needs a terminated string, which a view does not promise. The 16 bytes have
        // room for an IPv6 address and are then dropped, as the text itself is kept. Host names
        // are refused.
        const std::string text(value);
        if (::inet_pton(AF_INET, text.c_str(), address) != 1 && ::inet_pton(AF_INET6, text.c_str(), address) != 1)
            return "METRICS_ADDRESS must be an IPv4 or IPv6 address (127.0.0.1, ::1)";
        settings.metricsAddress = text;
    } else {
        return key + " is no setting";
    }
    return {};
}

// Runs after the value has already been stored, so it only reports. A key not named here passes.
std::string checkConfigValue(const std::string& key, std::string_view value)
{
    const bool no = value.size() == 2 && std::toupper(static_cast<unsigned char>(value[0])) == 'N' &&
                    std::toupper(static_cast<unsigned char>(value[1])) == 'O';
    if ((key == "SHARE" || key == "SCREENSHOT") && !config::isYes(value) && !no)
        return key + " must be YES or NO";
    if (key == "OUTBOX_KEEP_DAYS" && !config::wholeDays(value))
        return "OUTBOX_KEEP_DAYS must be a number of days from 1 to " +
               std::to_string(config::kMaxOutboxKeepDays);
    std::string error;
    // Parsed only for its error. runStation parses the same setting again and dereferences the
    // result unchecked, so a value refused here must not get that far.
    if (key == "KISS_SERVER" && !parseServerAddress(value, &error, "write KISS_SERVER = host:port (localhost:8001)"))
        return "KISS_SERVER " + std::string(value) + ": " + error;
    // They name the station on the servers and the broker's topic: a byte that
    // is no UTF-8 is refused there, and a control character would end a line.
    if ((key == "CALLSIGN" || key == "MQTT_TOPIC") && printableText(value) != value)
        return key + " " + std::string(value) +
               ": a control character or a byte that is no UTF-8 (shown as \\xNN); write it in UTF-8 text";
    return {};
}

} // namespace

StationSettingsRead readStationSettings(std::string_view text, const std::string& name)
{
    StationSettingsRead read;
    StationSettings& settings = read.settings;
    std::map<std::string, std::size_t>& lineOf = read.lines;
    // Keys and values are shown as they were given, made printable.
    auto refuse = [&](std::size_t line, const std::string& why) {
        read.problems.push_back(printableText(name + ":" + std::to_string(line) + ": " + why));
    };
    for (const config::ConfigLine& line : config::configLines(text)) {
        if (line.key.empty()) {
            refuse(line.number, "no KEY = value");
            continue;
        }
        lineOf[line.key] = line.number;
        // A key of conf.ini is taken as conf.ini takes it, then its value checked.
        const std::string problem = config::applyConfigSetting(settings.config, line.key, line.value)
                                        ? checkConfigValue(line.key, line.value)
                                        : applyStationKey(line.key, line.value, settings);
        if (!problem.empty())
            refuse(line.number, problem);
    }

    // What needs several keys: named at the line of the key the problem names
    // first, or of @p switchedOn, the key that asked for the others.
    auto refuseAll = [&](const std::string& problem, const std::string& switchedOn) {
        if (problem.empty())
            return;
        auto found = lineOf.find(problem.substr(0, problem.find(' ')));
        if (found == lineOf.end())
            found = lineOf.find(switchedOn);
        if (found != lineOf.end())
            refuse(found->second, problem);
        else
            read.problems.push_back(printableText(name + ": " + problem));
    };
    const config::ConfigSettings& config = settings.config;
    if (config.shareOn)
        refuseAll(share::stationProblem(
            {config.shareUrl, config.noradId, config.callsign, config.latitude, config.longitude}),
                  "SHARE");
    if (!config.influxUrl.empty())
        refuseAll(share::influxProblem({config.influxUrl, config.influxToken, config.callsign}), "INFLUX_URL");
    else if (!config.influxToken.empty())
        refuseAll(share::kInfluxTokenAlone, "INFLUX_TOKEN");
    if (!config.mqttUrl.empty())
        refuseAll(share::mqttProblem({config.mqttUrl, config.mqttTopic, config.callsign}), "MQTT_URL");
    return read;
}

} // namespace veltra::station
