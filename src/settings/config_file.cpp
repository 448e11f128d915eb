/*
 * Reads "KEY = value" text and lays it over a ConfigSettings passed in by value, so what the text
 * does not name keeps the caller's setting. readConfigFile() loads the file whole and hands it to
 * applyConfigText(), which cuts it into lines for applyLine(). Lines are applied in order, so the
 * last of two equal keys wins, and unknown keys are passed over.
 */
#include "config_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace veltra::settings {

namespace {

// Only blanks are stripped: a tab stays part of the key or the value.
std::string_view stripBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    // "  a b " gives first 2 and last 4, so 4 - 2 + 1 = 3 characters: "a b".
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string upperCase(std::string_view text)
{
    std::string upper(text);
    // toupper() is undefined for negative values, hence the unsigned char.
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
    // The first "=" splits the line, so the value may hold more of them.
    const std::string key = upperCase(stripBlanks(line.substr(0, equals)));
    const std::string_view value = stripBlanks(line.substr(equals + 1));
    if (key == "IMAGE_PATH") {
        settings.imageDir = std::string(value);
        // An empty value stays empty: a slash added to it would name the root folder.
        if (!settings.imageDir.empty() && settings.imageDir.back() != '/')
            settings.imageDir += '/';
    } else if (key == "SCREENSHOT") {
        settings.screenshotButtonVisible = upperCase(value) == "YES";
    }
}

} // namespace

ConfigSettings applyConfigText(std::string_view text, ConfigSettings settings)
{
    // Lines end with CR LF, a lone CR or a lone LF.
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        const std::size_t lineEnd = end == std::string_view::npos ? text.size() : end;
        applyLine(text.substr(start, lineEnd - start), settings);
        if (end == std::string_view::npos)
            break;
        // In "A\r\nB" end is 1 and the next start 3.
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return settings;
}

ConfigSettings readConfigFile(const std::string& path, ConfigSettings settings)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return settings;
    std::ostringstream text;
    text << in.rdbuf();
    return applyConfigText(text.str(), std::move(settings));
}

} // namespace veltra::settings
