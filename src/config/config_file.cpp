/*
 * Reads a configuration file of KEY=VALUE lines into a ConfigSettings and works out the paths a
 * program starts with. The text is read under a size limit, split into numbered lines with
 * upper-case keys, and applied line by line over the settings passed in, so what the file leaves
 * out keeps its value. A file that cannot be read leaves the settings as they were and gives a
 * reason, except that a missing file is no problem. The start paths are computed from the given
 * folders alone, without touching the disk.
 */
#include "config_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra::config {

namespace {

// Only blanks are stripped: a tab stays part of the key or the value.
std::string_view stripBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    // With nothing but blanks, first is npos and substr() would throw.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A key is a word; text before an "=" that is none is most likely a value
// whose own "=" was taken for the key's, and is never shown as a key.
bool isKey(std::string_view text)
{
    // The ranges are compared directly, so the locale has no say. A line "=x" has an empty key and
    // fails here.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::string upperCase(std::string_view text)
{
    // toupper() is undefined for a negative char, hence the unsigned parameter below.
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

} // namespace

std::optional<unsigned> wholeDays(std::string_view text)
{
    unsigned days = 0;
    // For an unsigned number from_chars() takes no sign, so "-1" and "+7" fail, as does a value
    // too large for the type. "7d" stops before the end and is refused as well.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || days < 1 ||
        days > kMaxOutboxKeepDays)
        return std::nullopt;
    return days;
}

// Keys are compared exactly and must come in upper case, as configLines() gives them. False means
// an unknown key; a known key with an unusable value still gives true, as OUTBOX_KEEP_DAYS does
// when it keeps the earlier number.
bool applyConfigSetting(ConfigSettings& settings, const std::string& key, std::string_view value)
{
    // "/data" becomes "/data/", so that a file name can be appended directly. An empty value stays
    // empty; a slash added to it would mean the root folder.
    auto folder = [&](std::string& prefix) {
        prefix = std::string(value);
        if (!prefix.empty() && prefix.back() != '/')
            prefix += '/';
    };
    if (key == "IMAGE_PATH")
        folder(settings.imageDir);
    else if (key == "RECORD_PATH")
        folder(settings.recordDir);
    else if (key == "SCREENSHOT")
        settings.screenshotButtonVisible = isYes(value);
    else if (key == "SAVE_DIALOGS") // only a plain NO: a slip of the pen must not replace files unasked
        settings.saveDialogs = upperCase(value) != "NO";
    else if (key == "KISS_SERVER")
        settings.kissServer = std::string(value);
    else if (key == "LIMITS")
        settings.limitsPath = std::string(value);
    else if (key == "SHARE")
        settings.shareOn = isYes(value);
    else if (key == "SHARE_URL")
        settings.shareUrl = std::string(value);
    else if (key == "NORAD_ID")
        settings.noradId = std::string(value);
    else if (key == "CALLSIGN")
        settings.callsign = std::string(value);
    else if (key == "LATITUDE")
        settings.latitude = std::string(value);
    else if (key == "LONGITUDE")
        settings.longitude = std::string(value);
    else if (key == "INFLUX_URL")
        settings.influxUrl = std::string(value);
    else if (key == "INFLUX_TOKEN")
        settings.influxToken = std::string(value);
    else if (key == "MQTT_URL")
        settings.mqttUrl = std::string(value);
    else if (key == "MQTT_TOPIC")
        settings.mqttTopic = std::string(value);
    else if (key == "OUTBOX_KEEP_DAYS")
        settings.outboxKeepDays = wholeDays(value).value_or(settings.outboxKeepDays);
    else
        return false;
    return true;
}

bool isYes(std::string_view value)
{
    // Anything but YES, in any case, counts as no, the empty value included, so a misspelt value
    // leaves SHARE off.
    return upperCase(value) == "YES";
}

std::vector<ConfigLine> configLines(std::string_view text)
{
    // Lines end with CR LF, a lone CR or a lone LF; editors on other systems
    // start a UTF-8 file with a byte-order mark.
    std::vector<ConfigLine> lines;
    std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // When the last line has been read, start becomes size + 1 and the loop ends. A text that ends
    // in a line break gives one more empty line, which is skipped.
    for (std::size_t number = 1; start <= text.size(); ++number) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const std::string_view line = text.substr(start, end - start);
        // CR LF is stepped over as one break, or each such line would count twice: in "a\r\nb" end
        // is 1 and start becomes 3.
        start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
        // A "#" starts a comment only in the first column. The blank test comes first because
        // front() needs a line that is not empty.
        if (stripBlanks(line).empty() || line.front() == '#')
            continue;
        // The first "=" parts the line, so "SHARE_URL = a=b" has the value "a=b".
        const auto equals = line.find('=');
        const std::string_view key = stripBlanks(line.substr(0, equals));
        // A line that is no setting is kept with its number and an empty key, so that a caller can
        // point to it.
        if (equals == std::string_view::npos || !isKey(key))
            lines.push_back({number, {}, {}});
        else
            lines.push_back({number, upperCase(key), stripBlanks(line.substr(equals + 1))});
    }
    return lines;
}

ConfigSettings applyConfigText(std::string_view text, ConfigSettings settings)
{
    // Later lines win over earlier ones with the same key. An empty or unknown key changes
    // nothing, and the result is dropped here.
    for (const ConfigLine& line : configLines(text))
        applyConfigSetting(settings, line.key, line.value);
    return settings;
}

std::optional<std::string> readConfigText(const std::string& path, std::string& problem)
{
    // An empty problem together with no text means that the file does not exist; other failures
    // set a reason.
    problem.clear();
    auto refuse = [&](std::string why) -> std::optional<std::string> {
        problem = std::move(why);
        return std::nullopt;
    };
    // Non-blocking, so that a FIFO cannot hold up the start; /dev/zero and its
    // kind would never end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? std::nullopt : refuse(std::strerror(errno));
    // Closes the descriptor on every return below; it is made after the test of fd, so it never
    // holds -1.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } const closer{fd};
    struct stat status {};
    // Asks about the open descriptor, not the path, so the answers hold for the very file that is
    // read below.
    if (::fstat(fd, &status) != 0)
        return refuse(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return refuse("not a regular file");
    if (status.st_size > static_cast<off_t>(kMaxConfigSize))
        return refuse("larger than 64 KiB");

    // The size from fstat() may be out of date by the time of reading, so the limit is tested
    // again. The one extra byte shows the difference: a file of exactly the limit passes, one byte
    // more is refused.
    std::string text(kMaxConfigSize + 1, '\0');
    std::size_t size = 0;
    // read() may give less than was asked for, so it is repeated until the end of the file or a
    // full buffer; a call broken off by a signal is tried again.
    while (size < text.size()) {
        const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refuse(std::strerror(errno));
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    if (size > kMaxConfigSize)
        return refuse("larger than 64 KiB");
    text.resize(size);
    return text;
}

ConfigSettings readConfigFile(const std::string& path, ConfigSettings settings, std::string* problem)
{
    std::string why;
    const std::optional<std::string> text = readConfigText(path, why);
    if (!text) {
        // For a missing file *problem is left untouched, so a caller should clear it beforehand.
        if (problem && !why.empty())
            *problem = path + " ignored: " + why;
        return settings;
    }
    return applyConfigText(*text, std::move(settings));
}

StartPaths startPaths(const StartPlaces& places)
{
    StartPaths paths;
    paths.configPath = places.configBesideProgram || places.userConfigFolder.empty()
                           ? places.programFolder + "/conf.ini"
                           : places.userConfigFolder + "/veltra-decoder/conf.ini";
    // The later paths build on this one, so the order matters: without a data folder, recordDir is
    // imageDir and the outbox goes there too. With the data folder "/data" they are
    // "/data/veltra-decoder/passes/" and "/data/veltra-decoder/outbox.sqlite".
    paths.imageDir = (places.programFolderWritable || places.userPicturesFolder.empty() ? places.programFolder
                                                                                         : places.userPicturesFolder) +
                     "/";
    paths.recordDir = places.userDataFolder.empty() ? paths.imageDir
                                                    : places.userDataFolder + "/veltra-decoder/passes/";
    paths.outboxPath = (places.userDataFolder.empty() ? paths.recordDir : places.userDataFolder + "/veltra-decoder/") +
                       "outbox.sqlite";
    // Without a state folder stateDir keeps its default; no other folder takes its place.
    if (!places.userStateFolder.empty())
        paths.stateDir = places.userStateFolder + "/veltra-decoder/";
    return paths;
}

} // namespace veltra::config
