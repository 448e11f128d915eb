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
    bool writable = true;        ///< the outbox takes what is handed to it
    std::uint64_t inMemory = 0;  ///< handed over, not in the outbox yet
};

/// Where the station sends: each destination of the outbox, and the MQTT broker.
struct DestinationMetrics {
    std::string destination; ///< as OutboxMetrics names it
    bool up = true;          ///< it takes what is sent
    std::uint64_t givenUp = 0; ///< past the memory bound while nothing was taken: never sent
};

/// The station's counts since it started, at one moment.
struct StationMetrics {
    LiveCounts live;
    bool connected = false;
    /// None before the first frame.
    std::optional<double> secondsSinceLastFrame;
    std::uint64_t passes = 0;
    std::vector<OutboxMetrics> outbox;
    std::vector<DestinationMetrics> destinations;
    bool recordingOk = true; ///< the pass's recording takes every frame
    std::uint64_t redValues = 0;    ///< fields of records judged red
    std::uint64_t yellowValues = 0; ///< and yellow
};

/// The metrics as Prometheus reads them, every name prefixed "veltra_station_".
std::string metricsText(const StationMetrics& metrics);

} // namespace veltra::station
