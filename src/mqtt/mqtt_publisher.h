#pragma once

// The live feed of the dashboards: messages published on an MQTT broker
// (libmosquitto). They wait in memory while the broker is away, up to a
// bound; beyond it the oldest are dropped, and counted. The durable copies
// are the recording and the outbox, never this.

#include "mqtt_acks.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>

struct mosquitto;

namespace veltra::share {

struct MqttSettings {
    std::string url;   ///< "mqtt://host:1883" or "mqtts://host:8883", a user and password in it
    std::string topic; ///< the topic the messages go under; empty: "veltra2/<callsign>"
    std::string callsign;

    bool operator==(const MqttSettings&) const = default;
};

/// Where a broker is, taken from an MQTT URL.
struct MqttBroker {
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string user;
    std::string password;
    std::string shown; ///< the URL as shownUrl() shows it: "mqtt://host:1883", without user and password
};

/// The broker of @p url; nothing when it is no mqtt or mqtts URL with a host.
std::optional<MqttBroker> mqttBrokerOf(std::string_view url);

/// The topic that @p settings' messages go under.
std::string mqttTopic(const MqttSettings& settings);

/// Empty when @p settings can be used; else their first fault, named by the
/// option or key that gave it (@p urlName, @p topicName, @p callsignName).
std::string mqttProblem(const MqttSettings& settings, std::string_view urlName = "MQTT_URL",
                        std::string_view topicName = "MQTT_TOPIC", std::string_view callsignName = "CALLSIGN");

/// Where the messages handed to a publisher stand.
struct MqttReport {
    std::uint64_t published = 0; ///< taken by the broker
    std::uint64_t waiting = 0;   ///< in memory, or sent and not yet acknowledged
    std::uint64_t dropped = 0;   ///< given up past the memory bound
    bool connected = false;
    std::string problem;         ///< why messages wait: the broker's refusal, a network error
};

/// Takes messages to publish.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    /// Publishes @p payload on @p topic with QoS 1. With @p wait (a run of
    /// files, which may go at the broker's pace), waits while memory is full
    /// and the broker connected; else never waits.
    virtual void publish(const std::string& topic, std::string payload, bool wait) = 0;
    /// Sets the retained status message, published now and on every connect.
    virtual void setStatus(const std::string& topic, std::string payload) = 0;

protected:
    MessageSink() = default;
    MessageSink(const MessageSink&) = default;
    MessageSink& operator=(const MessageSink&) = default;
};

/// A dry run: prints each message, and publishes nothing.
class PrintingMessages final : public MessageSink {
public:
    explicit PrintingMessages(std::ostream& out) : m_out(out) {}
    void publish(const std::string& topic, std::string payload, bool wait) override;
    void setStatus(const std::string& topic, std::string payload) override;
    std::uint64_t printed() const { return m_printed; }

private:
    std::ostream& m_out;
    std::uint64_t m_printed = 0;
};

class MqttPublisher final : public MessageSink {
public:
    /// The most bytes of messages waiting in memory.
    static constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;

    /// Connects to @p broker in the background, with @p willTopic set to
    /// @p willPayload, retained, should the connection end without a goodbye.
    MqttPublisher(MqttBroker broker, std::string willTopic, std::string willPayload,
                  std::size_t maxQueuedBytes = kMaxQueuedBytes);
    /// Ends at once, waiting on no network: what is not published is lost,
    /// and without finish() the broker sends the last will.
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    void publish(const std::string& topic, std::string payload, bool wait) override;
    void setStatus(const std::string& topic, std::string payload) override;
    MqttReport report() const;
    /// Waits until every message is published (true), or @p stop or
    /// @p deadline; then publishes @p goodbye as the retained status and leaves.
    bool finish(std::stop_token stop, std::chrono::steady_clock::time_point deadline, std::string goodbye);

    /// libmosquitto's callbacks, on its thread.
    void connected(int code);
    void disconnected(int code);
    void acknowledged(int mid);

private:
    struct Message {
        std::string topic;
        std::string payload;
        bool retain = false;
    };
    /// Hands waiting messages to libmosquitto while there is room in flight.
    void pump();
    /// Publishes @p status, retained, and keeps its id: its answer counts no message.
    void sendStatus(const Message& status);
    void dropOldest();

    MqttBroker m_broker;
    std::string m_willTopic;
    const std::size_t m_maxQueuedBytes;
    mosquitto* m_mosquitto = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<Message> m_queue;
    std::size_t m_queuedBytes = 0;
    /// A thread is handing queued messages to the library: the others leave it
    /// to that one, so that the messages go out in the order they were queued.
    bool m_pumping = false;
    MqttAcks m_acks;
    std::optional<Message> m_status;
    MqttReport m_report;
    /// Until then, or until the first try to connect ends, being not connected is no problem yet.
    std::chrono::steady_clock::time_point m_firstTryEnds;
    bool m_triedOnce = false;
};

} // namespace veltra::share
