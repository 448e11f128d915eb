#pragma once

// conf.ini: the screenshot folder, whether the screenshot button shows, and the
// defaults of a live connection. Read once at start-up; a missing file changes nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::config {

struct ConfigSettings {
    std::string imageDir;           ///< folder prefix of screenshots, ending in "/" unless empty
    bool screenshotButtonVisible = true;
    std::string kissServer = "localhost:8001"; ///< "host:port" offered by "Connect to KISS Server..."
    std::string recordDir;          ///< folder prefix of live recordings, ending in "/" unless empty
    std::string limitsPath{};       ///< the limits file; empty: limits.ini beside conf.ini
    // Sharing received frames: off unless SHARE = YES.
    bool shareOn = false;
    std::string shareUrl{};
    std::string noradId{};
    std::string callsign{};
    std::string latitude{};
    std::string longitude{};
    // The dashboards' InfluxDB: off while INFLUX_URL is empty.
    std::string influxUrl{};
    std::string influxToken{};
    // The dashboards' MQTT broker: off while MQTT_URL is empty.
    std::string mqttUrl{};
    std::string mqttTopic{};
    /// OUTBOX_KEEP_DAYS: how long the outbox remembers a sent frame, so that
    /// meeting it again sends nothing; a value that is no whole number of
    /// days from 1 changes nothing.
    unsigned outboxKeepDays = 30;
    /// SAVE_DIALOGS: the window's exports ask where to save; anything but YES
    /// writes each at one click in its usual place, for those who script the window.
    bool saveDialogs = true;
};

/// The most days that OUTBOX_KEEP_DAYS takes: a century.
inline constexpr unsigned kMaxOutboxKeepDays = 36500;

/**
 * Applies the lines of a conf.ini text to @p settings and returns the result.
 * Empty lines and lines whose first character is "#" are comments; other lines
 * are "key = value" with blanks around both stripped, a key a word of letters, digits and "_", keys and the
 * value "YES" taken without regard to case, later lines winning. Values keep their case.
 */
ConfigSettings applyConfigText(std::string_view text, ConfigSettings settings);

/// One line of a conf.ini text that is neither empty nor a comment.
struct ConfigLine {
    std::size_t number;     ///< from 1
    /// In upper case, blanks stripped; empty for a line without "=", or whose
    /// text before it is no word of letters, digits and "_".
    std::string key;
    std::string_view value; ///< blanks stripped, case kept
};

/// The lines of @p text that say anything, in order, as applyConfigText() reads them.
std::vector<ConfigLine> configLines(std::string_view text);

/// Applies @p value of @p key (upper case) to @p settings; false for a key
/// that conf.ini does not know, which changes nothing.
bool applyConfigSetting(ConfigSettings& settings, const std::string& key, std::string_view value);

/// @p text as a whole number of days from 1 to kMaxOutboxKeepDays, or nothing.
std::optional<unsigned> wholeDays(std::string_view text);

/// Whether @p value says YES, in any case.
bool isYes(std::string_view value);

/// The largest conf.ini that is read; a settings file has a handful of lines.
inline constexpr std::size_t kMaxConfigSize = 64 * 1024;

/// The text of the settings file at @p path; nothing when it is missing
/// (@p problem empty), or when it cannot be read, is no regular file or is
/// larger than kMaxConfigSize (@p problem says why).
std::optional<std::string> readConfigText(const std::string& path, std::string& problem);

/**
 * Reads the file at @p path into @p settings. A missing file leaves them as they
 * are; so does one that cannot be read, is no regular file or is larger than
 * kMaxConfigSize, and then @p problem, if given, names the file and the reason.
 */
ConfigSettings readConfigFile(const std::string& path, ConfigSettings settings, std::string* problem = nullptr);

/// Where the program looks for its files at start.
struct StartPlaces {
    std::string programFolder;  ///< without a trailing "/"
    bool programFolderWritable = true;
    bool configBesideProgram = false; ///< a conf.ini stands in the program folder
    std::string userConfigFolder;  ///< $XDG_CONFIG_HOME, or ~/.config
    std::string userPicturesFolder; ///< empty when the user has none
    std::string userDataFolder;     ///< $XDG_DATA_HOME, or ~/.local/share; empty when unknown
    std::string userStateFolder;    ///< $XDG_STATE_HOME, or ~/.local/state; empty when unknown
};

struct StartPaths {
    std::string configPath;
    std::string imageDir; ///< before conf.ini's IMAGE_PATH, ending in "/"
    std::string recordDir; ///< before conf.ini's RECORD_PATH, ending in "/"
    std::string outboxPath; ///< the outbox of frames to share
    std::string stateDir;   ///< what the window remembers of itself, ending in "/"; empty: nothing is
};

/**
 * conf.ini beside the program when it is there, else in the user's configuration
 * folder under "veltra-decoder/"; screenshots in the program folder, or in the
 * user's pictures folder when an installed copy may not write its own folder;
 * recordings of passes in the user's data folder under "veltra-decoder/passes/",
 * with the screenshots when there is none; the outbox of frames to share in the
 * user's data folder under "veltra-decoder/", else beside the recordings; what
 * the window remembers of itself in the user's state folder under "veltra-decoder/".
 */
StartPaths startPaths(const StartPlaces& places);

} // namespace veltra::config
