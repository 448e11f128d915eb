#pragma once

// InfluxDB's write API (1.x, and the compatibility API of 2.x and 3.x): a
// point per record in line protocol, up to 5000 to a request, gzip-encoded.

#include "destination.h"

namespace veltra::share {

struct InfluxSettings {
    /// the write endpoint: "http://localhost:8086/write?db=veltra"; a user and
    /// password in it, or its u and p, go by basic authentication, its token= as a token
    std::string url;
    std::string token;    ///< sent as "Authorization: Token ..." when set; never shown or stored
    std::string callsign; ///< the station tag

    bool operator==(const InfluxSettings&) const = default;
};

/// How the settings are named where the user gives them.
struct InfluxKeyNames {
    const char* url;
    const char* callsign;
    const char* token;
};
inline constexpr InfluxKeyNames kInfluxConfigKeyNames{"INFLUX_URL", "CALLSIGN", "INFLUX_TOKEN"};
inline constexpr InfluxKeyNames kInfluxOptionNames{"--influx", "--callsign", "--influx-token"};

/// Why settings with INFLUX_TOKEN and no INFLUX_URL are refused: the token
/// would go nowhere, and the missing URL would pass in silence.
inline constexpr const char* kInfluxTokenAlone =
    "INFLUX_TOKEN is set without INFLUX_URL: set INFLUX_URL, or remove the token";

/// Empty when @p settings can be used; else their first fault, named as @p names name them.
std::string influxProblem(const InfluxSettings& settings, const InfluxKeyNames& names = kInfluxConfigKeyNames);

class InfluxDestination final : public Destination {
public:
    /// Points in one request at the most.
    static constexpr std::size_t kMaxBatch = 5000;

    /// @p settings as influxProblem() finds them fine.
    explicit InfluxDestination(InfluxSettings settings);

    const std::string& key() const override { return m_key; }
    std::size_t maxBatch() const override { return kMaxBatch; }
    void request(std::span<const WaitingFrame> frames, HttpRequest& request) const override;
    BatchVerdict verdict(long httpStatus) const override;
    const std::string& shown() const override { return m_shownUrl; }

private:
    InfluxSettings m_settings;
    std::string m_writeUrl;
    std::string m_shownUrl;
    std::string m_key;
    std::string m_authorization; ///< the header, empty without credentials
};

} // namespace veltra::share
