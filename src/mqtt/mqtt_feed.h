#pragma once

// Where decoded records turn into the dashboards' live feed: a FrameSink that
// publishes each record, each field out of limits and the station's status
// under its topic, and hands everything on to the sink behind it.

#include "decoder/frame_sink.h"
#include "limits/field_limits.h"
#include "mqtt_publisher.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace veltra::share {

class MqttFeed final : public FrameSink {
public:
    /// Publishes on @p messages under @p topic; @p limits, if any, give each
    /// record its levels and its alarms. With @p live (a live pass, a stream)
    /// no message waits for the broker; a run of files goes at its pace.
    MqttFeed(MessageSink& messages, std::string topic, const LimitTable* limits, FrameSink* next, bool live);

    /// How the link stands: "files", "connecting", "connected", "disconnected".
    void setLink(std::string_view link);

    void setTimeText(std::string_view text) override;
    void appendPayload(PayloadView payload) override;
    void appendTelemetryFrame(std::span<const std::uint8_t> content, std::uint64_t length) override;

    /// The status, with the last frame's time, whenever that came.
    void publishStatus();

private:
    void publish(std::string_view subtopic, std::string payload);
    /// Record after record, numbered from 1 as the run's records are.
    void publishRecord(PayloadView payload);

    MessageSink& m_messages;
    const std::string m_topic;
    const LimitTable* m_limits;
    FrameSink* m_next;
    const bool m_live;
    std::string m_link;
    std::optional<std::uint64_t> m_receivedMs;
    std::optional<std::uint64_t> m_lastFrameMs;
    std::chrono::steady_clock::time_point m_lastStatus{};
    std::uint64_t m_records = 0;
    FieldValues m_values{};
    NoValueFlags m_noValue;
};

} // namespace veltra::share
