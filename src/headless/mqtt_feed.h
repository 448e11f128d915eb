#pragma once

// The exporter's live feed on MQTT: each record, each alarm and the link's
// state published under the station's topic while the run goes on, or
// printed in a dry run.

#include "record_observer.h"
#include "share/mqtt_publisher.h"

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>

namespace veltra {

class MqttFeed final : public RecordObserver {
public:
    /// @p settings as mqttProblem() finds them fine. A dry run prints each
    /// message on @p out.
    MqttFeed(const share::MqttSettings& settings, bool dryRun, std::ostream& out);

    /// Each record's message gives its levels against @p limits.
    void setLimits(const LimitTable* limits) { m_limits = limits; }

    /// How the link stands: "files", "connecting", "connected", "disconnected".
    void setLink(std::string_view link);
    /// Each record is published at once, never waiting for the broker: a live pass.
    void setLive() { m_live = true; }

    void record(std::uint64_t number, std::string_view time, const FieldValues& values,
                const NoValueFlags& noValue) override;
    void alarm(std::uint64_t number, std::string_view time, std::size_t field, double value,
               const Judgement& judgement) override;

    /// Waits for the broker to take every message, until @p deadline or
    /// @p stop, says goodbye and how it went; false when messages were
    /// dropped or still wait.
    bool finish(std::stop_token stop, std::chrono::steady_clock::time_point deadline, bool quiet, std::ostream& err);

private:
    void publish(std::string_view subtopic, std::string payload);
    void publishStatus();

    std::string m_topic;
    std::string m_shown;
    const LimitTable* m_limits = nullptr;
    std::ostream& m_out;
    std::unique_ptr<share::MqttPublisher> m_publisher; ///< none in a dry run
    bool m_live = false;
    std::string m_link = "files";
    std::optional<std::uint64_t> m_lastFrameMs;
    std::chrono::steady_clock::time_point m_lastStatus{};
    std::uint64_t m_printed = 0;
};

} // namespace veltra
