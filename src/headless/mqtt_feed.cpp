/*
 * Turns the records, alarms and link changes of a run into messages under one base topic, and
 * either hands them to a publisher or prints them. Whether a publisher exists decides that
 * everywhere: without one, records, alarms and statuses go to the output stream. Statuses take
 * their own path, since record() limits how often they are repeated, so finish() sends one more
 * before it closes the publisher and reports what was lost.
 */
#include "mqtt_feed.h"

#include "decoder/time_frame.h"
#include "share/mqtt_messages.h"

namespace veltra {

namespace {

// The status says the last frame's time this often at most; a change of the
// link is said at once.
constexpr auto kStatusInterval = std::chrono::seconds(1);

} // namespace

MqttFeed::MqttFeed(const share::MqttSettings& settings, bool dryRun, std::ostream& out)
    : m_topic(share::mqttTopic(settings)), m_out(out)
{
    const std::optional<share::MqttBroker> broker = share::mqttBrokerOf(settings.url);
    m_shown = broker ? broker->shown : settings.url;
    if (!dryRun && broker)
        m_publisher = std::make_unique<share::MqttPublisher>(*broker, m_topic + std::string(share::kStatusTopic),
                                                             share::statusMessage("offline"));
    publishStatus();
}

void MqttFeed::publish(std::string_view subtopic, std::string payload)
{
    const std::string topic = m_topic + std::string(subtopic);
    // In a live pass the last argument is false, so that a record never waits for the broker.
    if (m_publisher) {
        m_publisher->publish(topic, std::move(payload), !m_live);
        return;
    }
    m_out << "PUBLISH " << topic << '\n' << payload << "\n\n";
    // Statuses are printed elsewhere and aren't in this count, so a dry run's total is of records
    // and alarms only.
    ++m_printed;
}

void MqttFeed::publishStatus()
{
    m_lastStatus = std::chrono::steady_clock::now();
    std::string status = share::statusMessage("online", m_link, m_lastFrameMs);
    const std::string topic = m_topic + std::string(share::kStatusTopic);
    if (m_publisher)
        m_publisher->setStatus(topic, std::move(status));
    else
        m_out << "PUBLISH " << topic << " (retained)\n" << status << "\n\n";
}

void MqttFeed::setLink(std::string_view link)
{
    if (link == m_link)
        return;
    m_link = link;
    publishStatus();
}

void MqttFeed::record(std::uint64_t number, std::string_view time, const FieldValues& values,
                      const NoValueFlags& noValue)
{
    // A time that can't be parsed leaves this empty: the record is still published, but the last
    // frame's time stays as it was.
    const std::optional<std::uint64_t> receivedMs = parseUtcMilliseconds(time);
    publish(share::kTelemetryTopic, share::telemetryMessage(number, receivedMs, values, noValue, m_limits));
    if (receivedMs && receivedMs != m_lastFrameMs) {
        m_lastFrameMs = receivedMs;
        // Measured by the steady clock since the last status of any kind, not by the frames'
        // times. With a status at 0 s, new times at 0.4 s and 0.9 s are only stored, and one at
        // 1.1 s is published.
        if (std::chrono::steady_clock::now() - m_lastStatus >= kStatusInterval)
            publishStatus();
    }
}

void MqttFeed::alarm(std::uint64_t number, std::string_view time, std::size_t field, double value,
                     const Judgement& judgement)
{
    publish(share::kAlarmsTopic,
            share::alarmMessage(number, parseUtcMilliseconds(time), field,
                                judgement.noValue ? std::nullopt : std::optional(value), judgement.level,
                                judgement.side));
}

bool MqttFeed::finish(std::stop_token stop, std::chrono::steady_clock::time_point deadline, bool quiet,
                      std::ostream& err)
{
    if (!m_publisher) {
        if (!quiet)
            err << "mqtt: " << m_printed << " messages printed, none published\n";
        return true;
    }
    publishStatus(); // the last frame's time, whenever it came
    m_publisher->finish(stop, deadline, share::statusMessage("offline"));
    const share::MqttReport report = m_publisher->report();
    // A loss is reported even when quiet: 3 waiting and 1 dropped print the line and make the
    // result false.
    if (!quiet || report.waiting + report.dropped > 0)
        err << "mqtt: " << report.published << " messages published to " << m_shown << ", " << report.waiting
            << " waiting, " << report.dropped << " dropped"
            << (report.problem.empty() ? std::string() : " (" + report.problem + ")") << '\n';
    if (report.waiting + report.dropped > 0)
        err << "mqtt: the messages not published are lost; the records are in the logs (and the outbox)\n";
    return report.waiting + report.dropped == 0;
}

} // namespace veltra
