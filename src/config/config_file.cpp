#include "config_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra::settings {

namespace {

// Only blanks are stripped: a tab stays part of the key or the value.
std::string_view stripBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string upperCase(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

void applyLine(std::string_view line, ConfigSettings& settings)
{
    if (line.empty() || line.front() == '#')
        return;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return;
    const std::string key = upperCase(stripBlanks(line.substr(0, equals)));
    const std::string_view value = stripBlanks(line.substr(equals + 1));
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
        settings.screenshotButtonVisible = upperCase(value) == "YES";
    else if (key == "KISS_SERVER")
        settings.kissServer = std::string(value);
    else if (key == "LIMITS")
        settings.limitsPath = std::string(value);
    else if (key == "SHARE")
        settings.shareOn = upperCase(value) == "YES";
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
}

} // namespace

ConfigSettings applyConfigText(std::string_view text, ConfigSettings settings)
{
    // Lines end with CR LF, a lone CR or a lone LF; editors on other systems
    // start a UTF-8 file with a byte-order mark.
    std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        const std::size_t lineEnd = end == std::string_view::npos ? text.size() : end;
        applyLine(text.substr(start, lineEnd - start), settings);
        if (end == std::string_view::npos)
            break;
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return settings;
}

ConfigSettings readConfigFile(const std::string& path, ConfigSettings settings, std::string* problem)
{
    auto ignored = [&](const std::string& why) {
        if (problem)
            *problem = path + " ignored: " + why;
        return settings;
    };
    // Non-blocking, so that a FIFO cannot hold up the start; /dev/zero and its
    // kind would never end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? settings : ignored(std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } const closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return ignored(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return ignored("not a regular file");
    if (status.st_size > static_cast<off_t>(kMaxConfigSize))
        return ignored("larger than 64 KiB");

    std::string text(kMaxConfigSize + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ignored(std::strerror(errno));
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    if (size > kMaxConfigSize)
        return ignored("larger than 64 KiB");
    text.resize(size);
    return applyConfigText(text, std::move(settings));
}

StartPaths startPaths(const StartPlaces& places)
{
    StartPaths paths;
    paths.configPath = places.configBesideProgram || places.userConfigFolder.empty()
                           ? places.programFolder + "/conf.ini"
                           : places.userConfigFolder + "/veltra-decoder/conf.ini";
    paths.imageDir = (places.programFolderWritable || places.userPicturesFolder.empty() ? places.programFolder
                                                                                         : places.userPicturesFolder) +
                     "/";
    paths.recordDir = places.userDataFolder.empty() ? paths.imageDir
                                                    : places.userDataFolder + "/veltra-decoder/passes/";
    paths.outboxPath = (places.userDataFolder.empty() ? paths.recordDir : places.userDataFolder + "/veltra-decoder/") +
                       "outbox.sqlite";
    return paths;
}

} // namespace veltra::settings
