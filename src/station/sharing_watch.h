#pragma once

// The station's watch over its sharing, once a second: a destination that
// cannot be reached, an outbox that takes nothing, what is given up for want
// of memory and what the servers refuse, each a fault said at once and again
// when it ends, and the metrics of each destination.

#include "pipeline/share_run.h"
#include "station_faults.h"
#include "station_metrics.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltra::station {

/// The MQTT feed's report, with where it publishes.
struct MqttProgress {
    std::string shown;
    share::MqttReport report;
};

class SharingWatch {
  public:
    using Clock = std::chrono::steady_clock;

    /// An outbox that has taken nothing for this long while frames wait for it
    /// takes none: a locked one says so only after SQLite's wait.
    static constexpr std::chrono::seconds kStalled{3};
    /// A broker is not missed before its first connection had this long.
    static constexpr std::chrono::seconds kFirstConnection{3};

    /// Raises and clears the faults of sharing in @p faults, as @p progress
    /// and @p mqtt say at @p now, and sets @p metrics' outbox and destinations.
    void look(const std::vector<ShareProgress>& progress, const std::optional<MqttProgress>& mqtt,
              Clock::time_point now, StationFaults& faults, StationMetrics& metrics);

  private:
    // What the last look saw of one destination.
    struct Flow {
        std::uint64_t taken = 0;         ///< by the outbox, all told
        Clock::time_point moved;         ///< when the outbox last took any, or held nothing back
        std::uint64_t givenUp = 0;       ///< given up, all told
        std::uint64_t givenUpBefore = 0; ///< when the giving up began
        std::uint64_t refused = 0;       ///< since the start
        std::uint64_t sent = 0;          ///< since the start
        std::uint64_t moves = 0;         ///< of the outbox, followed by the sender
        std::uint64_t lost = 0;          ///< with the outboxes left behind
    };

    void watchWriter(const ShareProgress& progress, Clock::time_point now, StationFaults& faults, Flow& flow,
                     OutboxMetrics& outbox, DestinationMetrics& destination);
    void watchRefusals(const ShareProgress& progress, StationFaults& faults, Flow& flow);
    void watchMqtt(const MqttProgress& mqtt, Clock::time_point now, StationFaults& faults,
                   StationMetrics& metrics);

    std::map<std::string, Flow> m_flows;
    std::optional<Clock::time_point> m_start;
    bool m_mqttConnected = false; ///< once
    std::uint64_t m_mqttDropped = 0;
    std::uint64_t m_mqttDroppedBefore = 0;
};

} // namespace veltra::station
