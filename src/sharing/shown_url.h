#pragma once

// URLs without their secrets. Every URL of ours (the mission's submit URL,
// InfluxDB's write URL, an MQTT broker's) may hold a user and password and,
// in its query, u, p, token or password. Those authenticate a request and
// nothing else: what is shown, logged, put in a label or stored as a
// destination's key passes through here first.

#include <optional>
#include <string>
#include <string_view>

namespace veltra::share {

/// Whether the query item named @p key holds a secret: u, p, token or password.
bool isSecretQueryKey(std::string_view key);

/// What a URL says of who sends, decoded: its user information, and its
/// query's u, p and token.
struct UrlCredentials {
    std::string user;     ///< the query's u, else the user information's
    std::string password; ///< the query's p, else the user information's
    std::string token;    ///< the query's token
    bool hasLogin() const { return !user.empty() || !password.empty(); }
};

/// The credentials in @p url, of any scheme; nothing when libcurl cannot take
/// it apart.
std::optional<UrlCredentials> credentialsOf(std::string_view url);

/**
 * @p url fit to show, print, log or put in a label: scheme, host in lower
 * case, the port where the URL gives one, path, and its query with the value
 * of each item shown as "..." but where points go (db, rp, org, bucket) and
 * the precision. No user information, no fragment. For every scheme that
 * libcurl takes apart (http, https, mqtt, mqtts); "(no valid URL)" when it
 * cannot.
 */
std::string shownUrl(std::string_view url);

/// @p url as libcurl writes it, without its user information, its query
/// reduced to the items that @p keep keeps, in their order, and @p appended
/// after them when not empty: the form of a URL that is requested, or that
/// names a destination. Empty when libcurl takes @p url for no http or https URL.
std::string urlWithoutUserInfo(std::string_view url, bool (*keep)(std::string_view item),
                               std::string_view appended = {});

/// The server that @p url names: scheme, host in lower case, port and path,
/// as "https://db.example:443/api/". User, password, query and fragment are no
/// part of it, so that a new password keeps the frames waiting for the server.
/// Empty when libcurl takes @p url for no http or https URL.
std::string destinationOf(std::string_view url);

/// @p key, a destination's key as an earlier version may have stored it
/// ("influx http://user:pw@host:8086/write?db=veltra&precision=ns"), without
/// the user information of its URL.
std::string keyWithoutUserInfo(std::string_view key);

/// Why @p url, named @p name where the user gave it, cannot mean what its
/// writer meant: a "/", "?" or "#" written as it is in its user or password,
/// which makes the rest of it another host. Empty when it may.
std::string userInfoProblem(std::string_view url, std::string_view name);

} // namespace veltra::share
