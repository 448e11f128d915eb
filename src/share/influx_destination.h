#pragma once

// InfluxDB's write API (1.x, and the compatibility API of 2.x and 3.x): a
// point per record in line protocol, up to 5000 to a request, gzip-encoded.

#include "destination.h"

namespace veltra::share {

struct InfluxSettings {
    std::string url;      ///< the write endpoint: "http://localhost:8086/write?db=veltra"
    std::string token;    ///< sent as "Authorization: Token ..." when set; never shown or stored
    std::string callsign; ///< the station tag

    bool operator==(const InfluxSettings&) const = default;
};

/// How the settings are named where the user gives them.
struct InfluxKeyNames {
    const char* url;
    const char* callsign;
};
inline constexpr InfluxKeyNames kInfluxConfigKeyNames{"INFLUX_URL", "CALLSIGN"};
inline constexpr InfluxKeyNames kInfluxOptionNames{"--influx", "--callsign"};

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
};

} // namespace veltra::share
