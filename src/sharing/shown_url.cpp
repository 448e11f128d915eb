/*
 * Takes URLs apart to show them, compare them, read their credentials or strip those out. Most
 * functions build a short-lived ParsedUrl and walk its query with forEachItem, which hands out
 * views that the callbacks copy from. keyWithoutUserInfo and userInfoProblem work on the plain
 * text instead, so they also handle text that libcurl would refuse or split differently. Failure
 * shows as an empty result, or as a fixed phrase in shownUrl.
 */
#include "shown_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace veltra::share {

namespace {

// A URL as libcurl takes it apart, of any scheme.
class ParsedUrl {
public:
    explicit ParsedUrl(std::string_view url) : m_url(curl_url())
    {
        const std::string text(url);
        // The flag admits schemes that libcurl cannot transfer itself; isHttp narrows the choice
        // where a caller needs http.
        m_ok =
            m_url &&
            curl_url_set(m_url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
            !part(CURLUPART_HOST).empty();
    }
    bool ok() const { return m_ok; }
    bool isHttp() const
    {
        const std::string scheme = part(CURLUPART_SCHEME);
        return m_ok && (scheme == "http" || scheme == "https");
    }
    /// The part, empty where the URL has none; @p flags as curl_url_get takes them.
    std::string part(CURLUPart which, unsigned flags = 0) const
    {
        char* text = nullptr;
        if (!m_url || curl_url_get(m_url.get(), which, &text, flags) != CURLUE_OK || !text)
            return {};
        std::string value(text);
        curl_free(text);
        return value;
    }
    // A null @p value removes the part. The handle must exist, so callers check ok() or isHttp()
    // first.
    bool set(CURLUPart which, const char* value)
    {
        return curl_url_set(m_url.get(), which, value, 0) == CURLUE_OK;
    }
    /// scheme://host[:port]: the port where the URL gives one, or always.
    std::string origin(bool withDefaultPort) const
    {
        std::string host = part(CURLUPART_HOST);
        std::transform(host.begin(), host.end(), host.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::string port = part(CURLUPART_PORT, withDefaultPort ? CURLU_DEFAULT_PORT : 0);
        return part(CURLUPART_SCHEME) + "://" + host + (port.empty() ? "" : ":" + port);
    }

private:
    struct Free {
        void operator()(CURLU* url) const { curl_url_cleanup(url); }
    };
    std::unique_ptr<CURLU, Free> m_url;
    bool m_ok = false;
};

// @p lower must already be in lower case; only @p text is lowered.
bool equalsNoCase(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char given, char wanted) {
               return std::tolower(static_cast<unsigned char>(given)) == wanted;
           });
}

// Calls @p each(item, key, value) for each "key=value" item of @p query, in order.
template <typename Each>
void forEachItem(std::string_view query, Each each)
{
    // "a=1&&b" yields "a=1" and "b", the empty item being skipped. The views point into @p query,
    // which may be a temporary that ends with the call, so @p each must copy what it keeps.
    for (std::size_t start = 0; start < query.size();) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view item = query.substr(start, end - start);
        // Without a "=" the whole item is the key and the value is empty; the second min keeps
        // substr from throwing then. "a=b=c" splits at the first "=", into "a" and "b=c".
        const std::size_t equals = std::min(item.find('='), item.size());
        if (!item.empty())
            each(item, item.substr(0, equals), item.substr(std::min(equals + 1, item.size())));
        start = end + 1;
    }
}

// A query value as a form encodes it: "+" a blank, "%2F" a "/".
std::string decodedValue(std::string_view value)
{
    auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    auto hex = [](char c) {
        const int lower = std::tolower(static_cast<unsigned char>(c));
        return std::isdigit(lower) ? lower - '0' : lower - 'a' + 10;
    };
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '+') {
            // Both digits must be present, so a "%2" at the end stays as written. "%2F" becomes 2
            // * 16 + 15 = 47, a "/".
            text += ' ';
        } else if (value[i] == '%' && i + 2 < value.size() && isHex(value[i + 1]) && isHex(value[i + 2])) {
            text += static_cast<char>(hex(value[i + 1]) * 16 + hex(value[i + 2]));
            i += 2;
        } else {
            text += value[i];
        }
    }
    return text;
}

// The query items whose values are shown: where points go, and how their times read.
bool isShownKey(std::string_view key)
{
    // An exact match in lower case: "DB" is not in the list, so its value is hidden.
    constexpr std::array<std::string_view, 5> kShown{"db", "rp", "org", "bucket", "precision"};
    return std::find(kShown.begin(), kShown.end(), key) != kShown.end();
}

} // namespace

bool isSecretQueryKey(std::string_view key)
{
    return equalsNoCase(key, "u") || equalsNoCase(key, "p") || equalsNoCase(key, "token") ||
           equalsNoCase(key, "password");
}

std::optional<UrlCredentials> credentialsOf(std::string_view url)
{
    const ParsedUrl parsed(url);
    if (!parsed.ok())
        return std::nullopt;
    // User and password before the host come first, and query items then overwrite them; among
    // repeated items the last wins.
    UrlCredentials credentials{
        parsed.part(CURLUPART_USER, CURLU_URLDECODE), parsed.part(CURLUPART_PASSWORD, CURLU_URLDECODE), {}};
    forEachItem(parsed.part(CURLUPART_QUERY),
                [&](std::string_view, std::string_view key, std::string_view value) {
                    if (equalsNoCase(key, "u"))
                        credentials.user = decodedValue(value);
                    else if (equalsNoCase(key, "p") || equalsNoCase(key, "password"))
                        credentials.password = decodedValue(value);
                    else if (equalsNoCase(key, "token"))
                        credentials.token = decodedValue(value);
                });
    return credentials;
}

std::string shownUrl(std::string_view url)
{
    const ParsedUrl parsed(url);
    if (!parsed.ok())
        return "(no valid URL)";
    const std::string path = parsed.part(CURLUPART_PATH);
    std::string shown = parsed.origin(false) + (path == "/" ? "" : path);
    char separator = '?';
    forEachItem(parsed.part(CURLUPART_QUERY),
                [&](std::string_view item, std::string_view key, std::string_view) {
                    shown += separator;
                    separator = '&';
                    if (isShownKey(key))
                        shown += item;
                    else if (key.size() < item.size())
                        shown.append(key).append("=...");
                    else
                        shown += "...";
                });
    return shown;
}

// @p keep sees each item undecoded, key and value together. With "a=1&u=x", a keep that refuses
// "u=x" and "b=2" appended, the query becomes "a=1&b=2". Empty if the URL is not http or https, or
// if libcurl refuses a change.
std::string urlWithoutUserInfo(std::string_view url, bool (*keep)(std::string_view item),
                               std::string_view appended)
{
    ParsedUrl parsed(url);
    if (!parsed.isHttp())
        return {};
    std::string query;
    forEachItem(parsed.part(CURLUPART_QUERY), [&](std::string_view item, std::string_view, std::string_view) {
        if (keep(item))
            query.append(item).append("&");
    });
    // Each kept item brought its own "&", so the appended text joins directly; one left at the end
    // is cut.
    query += appended;
    if (!query.empty() && query.back() == '&')
        query.pop_back();
    // Null for an empty query removes the part.
    if (!parsed.set(CURLUPART_USER, nullptr) || !parsed.set(CURLUPART_PASSWORD, nullptr) ||
        !parsed.set(CURLUPART_OPTIONS, nullptr) ||
        !parsed.set(CURLUPART_QUERY, query.empty() ? nullptr : query.c_str()))
        return {};
    return parsed.part(CURLUPART_URL);
}

// The port is always written out, so a URL that omits its default port and one that names it
// compare equal.
std::string destinationOf(std::string_view url)
{
    const ParsedUrl parsed(url);
    return parsed.isHttp() ? parsed.origin(true) + parsed.part(CURLUPART_PATH) : std::string();
}

std::string keyWithoutUserInfo(std::string_view key)
{
    const std::size_t scheme = key.find("://");
    if (scheme == std::string_view::npos)
        return std::string(key);
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(key.find_first_of("/?#", start), key.size());
    const std::size_t at = key.substr(start, end - start).rfind('@');
    std::string kept(key);
    if (at != std::string_view::npos)
        kept.erase(start, at + 1);
    return kept;
}

std::string userInfoProblem(std::string_view url, std::string_view name)
{
    // "mqtt://ana:pa/ss@host": the host part ends at the "/", and the rest
    // reads as a path. A ":" before that end and no "=" before the "@" tell
    // a password from a path or a query that holds an "@".
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return {};
    const std::string_view rest = url.substr(scheme + 3);
    // Without an "@" find gives npos and beforeAt is all of rest, which the size comparison below
    // detects. For the example above, beforeAt is "ana:pa/ss", end is 6 and the ":" at 3 lies
    // before it, so the problem is reported.
    const std::string_view beforeAt = rest.substr(0, rest.find('@'));
    const std::size_t end = beforeAt.find_first_of("/?#");
    if (beforeAt.size() == rest.size() || end == std::string_view::npos ||
        beforeAt.substr(0, end).find(':') == std::string_view::npos ||
        beforeAt.find('=') != std::string_view::npos)
        return {};
    return std::string(name) +
           " holds a /, ? or # before its @: write a / in the password as %2F, a ? as %3F, a # as %23";
}

} // namespace veltra::share
