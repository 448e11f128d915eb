/*
 * Turns each payload into a telemetry message, an alarm for each field outside its limits and, at
 * intervals, a status, then hands the same call to the next sink if there is one. The time that
 * setTimeText() stores goes with the payloads that follow, so it must be set before them. Nothing
 * here takes a lock.
 */
#include "mqtt_feed.h"

#include "mqtt_messages.h"

#include "decoder/telemetry_frame.h"
#include "decoder/time_frame.h"

namespace veltra::share {

namespace {

// The status tells the last frame's time this often at most; a change of the
// link is told at once.
constexpr auto kStatusInterval = std::chrono::seconds(1);

} // namespace

MqttFeed::MqttFeed(MessageSink& messages, std::string topic, const LimitTable* limits, FrameSink* next, bool live)
    : m_messages(messages), m_topic(std::move(topic)), m_limits(limits), m_next(next), m_live(live),
      m_link(live ? "connecting" : "files")
{
    publishStatus();
}

void MqttFeed::publish(std::string_view subtopic, std::string payload)
{
    // A run that is not live passes wait as true, so the sink may hold it back; a live one passes
    // false.
    m_messages.publish(m_topic + std::string(subtopic), std::move(payload), !m_live);
}

void MqttFeed::publishStatus()
{
    m_lastStatus = std::chrono::steady_clock::now();
    m_messages.setStatus(m_topic + std::string(kStatusTopic), statusMessage("online", m_link, m_lastFrameMs));
}

void MqttFeed::setLink(std::string_view link)
{
    if (link == m_link)
        return;
    m_link = link;
    publishStatus();
}

void MqttFeed::publishRecord(PayloadView payload)
{
    // Counted before use, so the first record is number 1.
    ++m_records;
    decodePayload(payload, m_values, m_noValue);
    publish(kTelemetryTopic, telemetryMessage(m_records, m_receivedMs, m_values, m_noValue, m_limits));
    for (std::size_t field = 0; m_limits && field < kFieldCount; ++field) {
        if (!m_limits->limits(field))
            continue;
        const Judgement judgement = m_limits->judge(field, m_values[field], m_noValue[field]);
        if (judgement.level != LimitLevel::InLimits)
            publish(kAlarmsTopic, alarmMessage(m_records, m_receivedMs, field,
                                               judgement.noValue ? std::nullopt : std::optional(m_values[field]),
                                               judgement.level, judgement.side));
    }
    // A record without a time, or with the time already told, triggers no status. Within the
    // interval the new time is only stored: with records at 0.0 s, 0.4 s and 1.1 s after a status,
    // the third one publishes.
    if (m_receivedMs && m_receivedMs != m_lastFrameMs) {
        m_lastFrameMs = m_receivedMs;
        if (std::chrono::steady_clock::now() - m_lastStatus >= kStatusInterval)
            publishStatus();
    }
}

void MqttFeed::setTimeText(std::string_view text)
{
    // Replaces the earlier time even when the text yields none, so a record does not carry the
    // time of the one before.
    m_receivedMs = parseUtcMilliseconds(text);
    if (m_next)
        m_next->setTimeText(text);
}

void MqttFeed::appendTelemetryFrame(std::span<const std::uint8_t> content, std::uint64_t length)
{
    // The sink behind sees the whole frame, as it would without this one.
    publishRecord(payloadOf(content));
    if (m_next)
        m_next->appendTelemetryFrame(content, length);
}

void MqttFeed::appendPayload(PayloadView payload)
{
    publishRecord(payload);
    if (m_next)
        m_next->appendPayload(payload);
}

} // namespace veltra::share
