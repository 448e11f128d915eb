#pragma once

// What the station counts, and its form for Prometheus (the text exposition
// format, version 0.0.4) that /metrics serves.

#include "live/live_decoder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltra::station {

/// One destination of the outbox.
struct OutboxMetrics {
    std::string destination; ///< where it sends, nothing secret
    std::uint64_t waiting = 0;
    std::uint64_t refused = 0;
};

/// The station's counts since it started, at one moment.
struct StationMetrics {
    LiveCounts live;
    bool connected = false;
    /// None before the first frame.
    std::optional<double> secondsSinceLastFrame;
    std::uint64_t passes = 0;
    std::vector<OutboxMetrics> outbox;
    std::uint64_t redValues = 0;    ///< fields of records judged red
    std::uint64_t yellowValues = 0; ///< and yellow
};

/// The metrics as Prometheus reads them, every name prefixed "veltra_station_".
std::string metricsText(const StationMetrics& metrics);

} // namespace veltra::station
