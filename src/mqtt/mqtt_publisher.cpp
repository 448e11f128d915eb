#include "mqtt_publisher.h"

#include "sharing/shown_url.h"

#include <curl/curl.h>
#include <mosquitto.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace veltra::share {

namespace {

// Messages sent and not yet acknowledged at the most: enough to keep a
// broker busy, few enough to be sent again after a drop.
constexpr std::size_t kMaxInFlight = 100;
constexpr int kKeepAliveSeconds = 30;
// libmosquitto says nothing of a connect that fails before the first success:
// a publisher not connected by then says so.
constexpr auto kFirstTry = std::chrono::seconds(3);

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

bool validTopic(std::string_view topic)
{
    // A topic to publish under: no wildcard, no empty level at its ends, no control character.
    return !topic.empty() && topic.front() != '/' && topic.back() != '/' &&
           std::none_of(topic.begin(), topic.end(), [](char c) {
               // The cast keeps UTF-8 bytes from 0x80 up, negative where char is signed, from
               // counting as control characters.
               return c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
           });
}

MqttPublisher* publisherOf(void* data) { return static_cast<MqttPublisher*>(data); }

} // namespace

std::optional<MqttBroker> mqttBrokerOf(std::string_view url)
{
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    // The flag lets curl parse a scheme it was not built to transfer, so the scheme can be checked
    // below.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                       CURLUE_OK)
        return std::nullopt;
    // A part that the URL lacks comes back as an empty string. curl allocates the text, so it is
    // copied and then released with curl_free(), which accepts null.
    auto part = [&](CURLUPart which, unsigned flags = 0) {
        char* text = nullptr;
        std::string value;
        if (curl_url_get(parsed.get(), which, &text, flags) == CURLUE_OK && text)
            value = text;
        curl_free(text);
        return value;
    };
    MqttBroker broker;
    const std::string scheme = part(CURLUPART_SCHEME);
    if (scheme != "mqtt" && scheme != "mqtts")
        return std::nullopt;
    broker.tls = scheme == "mqtts";
    broker.host = part(CURLUPART_HOST);
    // curl gives "/" for a URL without a path, so a single character is allowed and anything
    // longer is turned down.
    if (broker.host.empty() || part(CURLUPART_PATH).size() > 1 || !part(CURLUPART_QUERY).empty())
        return std::nullopt;
    // "[::1]" has five characters; the three from index 1 on give "::1".
    if (broker.host.front() == '[') // an IPv6 address, as libmosquitto takes it
        broker.host = broker.host.substr(1, broker.host.size() - 2);
    const std::string port = part(CURLUPART_PORT);
    // curl has already checked that a port is a number in range, so the conversion needs no
    // handling of its own.
    broker.port = port.empty() ? (broker.tls ? 8883 : 1883) : std::stoi(port);
    // Decoded, so a password can hold characters that separate URL parts: "%40" becomes "@".
    broker.user = part(CURLUPART_USER, CURLU_URLDECODE);
    broker.password = part(CURLUPART_PASSWORD, CURLU_URLDECODE);
    broker.shown = shownUrl(url);
    return broker;
}

std::string mqttTopic(const MqttSettings& settings)
{
    return settings.topic.empty() ? "veltra2/" + settings.callsign : settings.topic;
}

std::string mqttProblem(const MqttSettings& settings, std::string_view urlName, std::string_view topicName,
                        std::string_view callsignName)
{
    if (std::string problem = userInfoProblem(settings.url, urlName); !problem.empty())
        return problem;
    if (!mqttBrokerOf(settings.url))
        return std::string(urlName) + " is no mqtt:// or mqtts:// URL of a broker";
    if (settings.topic.empty() && settings.callsign.empty())
        return std::string(callsignName) + " missing, which the topic is named after";
    // Checks the topic as it will be used, so a callsign that spoils the default topic is reported
    // under the callsign's name.
    if (!validTopic(mqttTopic(settings)))
        return std::string(settings.topic.empty() ? callsignName : topicName) +
               " makes no topic to publish under (no + or #, no / at either end)";
    return {};
}

void PrintingMessages::publish(const std::string& topic, std::string payload, bool)
{
    m_out << "PUBLISH " << topic << '\n' << payload << "\n\n";
    ++m_printed;
}

void PrintingMessages::setStatus(const std::string& topic, std::string payload)
{
    m_out << "PUBLISH " << topic << " (retained)\n" << payload << "\n\n";
    ++m_printed;
}

MqttPublisher::MqttPublisher(MqttBroker broker, std::string willTopic, std::string willPayload,
                             std::size_t maxQueuedBytes)
    : m_broker(std::move(broker)), m_willTopic(std::move(willTopic)), m_maxQueuedBytes(maxQueuedBytes),
      m_firstTryEnds(std::chrono::steady_clock::now() + kFirstTry)
{
    // The library's global setup must come before other calls to it and run once, however many
    // publishers are made.
    static std::once_flag ready;
    std::call_once(ready, [] { mosquitto_lib_init(); });
    // A null id with a clean session makes the library choose a random client id. The last
    // argument comes back as the callbacks' data pointer, so this object must stay at its address.
    m_mosquitto = mosquitto_new(nullptr, true, this);
    if (!m_mosquitto) {
        m_report.problem = "cannot start MQTT";
        return;
    }
    mosquitto_int_option(m_mosquitto, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_mosquitto, [](mosquitto*, void* self, int code) { publisherOf(self)->connected(code); });
    mosquitto_disconnect_callback_set(m_mosquitto,
                                      [](mosquitto*, void* self, int code) { publisherOf(self)->disconnected(code); });
    mosquitto_publish_callback_set(m_mosquitto, [](mosquitto*, void* self, int mid) { publisherOf(self)->acknowledged(mid); });
    // The will travels in the connect request, so it has to be set before connecting, as do the
    // login and TLS settings below.
    mosquitto_will_set(m_mosquitto, m_willTopic.c_str(), static_cast<int>(willPayload.size()), willPayload.data(), 1, true);
    if (!m_broker.user.empty())
        mosquitto_username_pw_set(m_mosquitto, m_broker.user.c_str(),
                                  m_broker.password.empty() ? nullptr : m_broker.password.c_str());
    // The broker's certificate is checked against the system's authorities.
    if (m_broker.tls)
        mosquitto_tls_set(m_mosquitto, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr);
    mosquitto_reconnect_delay_set(m_mosquitto, 1, 30, true);
    // The library's own thread connects, and connects again after every drop.
    int code = mosquitto_loop_start(m_mosquitto);
    if (code == MOSQ_ERR_SUCCESS)
        code = mosquitto_connect_async(m_mosquitto, m_broker.host.c_str(), m_broker.port, kKeepAliveSeconds);
    // The network thread may be running already, hence the lock for writing the report.
    if (code != MOSQ_ERR_SUCCESS) {
        const std::lock_guard lock(m_mutex);
        m_report.problem = mosquitto_strerror(code);
    }
}

MqttPublisher::~MqttPublisher()
{
    if (!m_mosquitto)
        return;
    // No goodbye unless finish() said it: the broker then sends the last
    // will. Forced: a connect to a host that does not answer must not hold the exit.
    mosquitto_loop_stop(m_mosquitto, true);
    mosquitto_destroy(m_mosquitto);
}

void MqttPublisher::connected(int code)
{
    // The status is copied under the lock and sent after its release, because sendStatus() and
    // pump() take the same mutex, which is not recursive.
    std::optional<Message> status;
    {
        const std::lock_guard lock(m_mutex);
        m_triedOnce = true;
        m_report.connected = code == 0;
        m_report.problem = code == 0 ? std::string() : std::string("the broker refused: ") + mosquitto_connack_string(code);
        status = m_status;
    }
    m_changed.notify_all();
    if (code != 0)
        return;
    // The status goes ahead of the queued messages.
    if (status)
        sendStatus(*status);
    pump();
}

void MqttPublisher::sendStatus(const Message& status)
{
    {
        // Announced before the library gets the message: its thread may deliver the
        // acknowledgement before mid has been stored, and MqttAcks keeps such an answer only while
        // a handing is open.
        const std::lock_guard lock(m_mutex);
        m_acks.handing();
    }
    int mid = 0;
    const bool taken = mosquitto_publish(m_mosquitto, &mid, status.topic.c_str(),
                                         static_cast<int>(status.payload.size()), status.payload.data(), 1,
                                         true) == MOSQ_ERR_SUCCESS;
    {
        const std::lock_guard lock(m_mutex);
        // Called on failure too, to close what handing() opened.
        m_acks.handed(taken ? std::optional(mid) : std::nullopt, MqttAcks::Kind::Status);
    }
    m_changed.notify_all();
}

void MqttPublisher::disconnected(int code)
{
    {
        const std::lock_guard lock(m_mutex);
        m_triedOnce = true;
        m_report.connected = false;
        // A refusal noted by connected() is kept, as it says more than the loss of connection that
        // follows it.
        if (code != 0 && m_report.problem.empty())
            m_report.problem = std::string("connection lost: ") + mosquitto_strerror(code);
    }
    // The library sends what was in flight again once it is back.
    m_changed.notify_all();
}

void MqttPublisher::acknowledged(int mid)
{
    {
        const std::lock_guard lock(m_mutex);
        // Only ordinary messages count as published; a status or an unknown id does not.
        if (m_acks.answered(mid) == MqttAcks::Kind::Message)
            ++m_report.published;
    }
    m_changed.notify_all();
    // The answer may have freed a place in flight.
    pump();
}

// The caller must hold m_mutex and the queue must not be empty.
void MqttPublisher::dropOldest()
{
    m_queuedBytes -= m_queue.front().payload.size();
    m_queue.pop_front();
    ++m_report.dropped;
}

void MqttPublisher::publish(const std::string& topic, std::string payload, bool wait)
{
    {
        std::unique_lock lock(m_mutex);
        if (wait)
            m_changed.wait(lock, [&] {
                // An empty queue lets a payload through that is larger than the whole bound, which
                // would otherwise wait forever. A lost connection ends the wait too, and the
                // dropping below then keeps the bound.
                return m_queuedBytes + payload.size() <= m_maxQueuedBytes || m_queue.empty() || !m_report.connected;
            });
        m_queuedBytes += payload.size();
        m_queue.push_back({topic, std::move(payload), false});
        // The newest message stays even if it exceeds the bound alone. With a bound of 100, 90
        // bytes queued and 30 added, dropping an oldest message of 40 leaves 80.
        while (m_queuedBytes > m_maxQueuedBytes && m_queue.size() > 1)
            dropOldest();
    }
    pump();
}

void MqttPublisher::setStatus(const std::string& topic, std::string payload)
{
    bool now = false;
    {
        const std::lock_guard lock(m_mutex);
        // Stored before the connection is checked, so a status set while offline is there for
        // connected() to send.
        m_status = Message{topic, std::move(payload), true};
        now = m_report.connected;
    }
    if (!now)
        return; // published on connect
    const Message status = [&] {
        const std::lock_guard lock(m_mutex);
        return *m_status;
    }();
    sendStatus(status);
}

// Called by the run's thread and by the library's on each connection and
// answer. Two threads that each took a message and then published it could
// send the second before the first: one pumps, and sees what the others changed
// on its next look.
void MqttPublisher::pump()
{
    {
        const std::lock_guard lock(m_mutex);
        if (std::exchange(m_pumping, true))
            return;
    }
    for (;;) {
        Message message;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_mosquitto || !m_report.connected || m_queue.empty() || m_acks.messages() >= kMaxInFlight) {
                m_pumping = false;
                return;
            }
            message = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= message.payload.size();
            m_acks.handing();
        }
        int mid = 0;
        const int code = mosquitto_publish(m_mosquitto, &mid, message.topic.c_str(),
                                           static_cast<int>(message.payload.size()), message.payload.data(), 1, false);
        const std::lock_guard lock(m_mutex);
        if (code != MOSQ_ERR_SUCCESS) {
            // Gone in the meantime: it goes first once the broker is back.
            m_acks.handed(std::nullopt, MqttAcks::Kind::Message);
            m_queuedBytes += message.payload.size();
            m_queue.push_front(std::move(message));
            m_pumping = false;
            return;
        }
        if (m_acks.handed(mid, MqttAcks::Kind::Message))
            ++m_report.published;
        m_changed.notify_all(); // room in memory for a run that waits
    }
}

MqttReport MqttPublisher::report() const
{
    const std::lock_guard lock(m_mutex);
    MqttReport report = m_report;
    report.waiting = m_queue.size() + m_acks.messages();
    // Works on the copy, so this text is not stored and disappears once the broker is reached.
    if (!report.connected && report.problem.empty() &&
        (m_triedOnce || std::chrono::steady_clock::now() >= m_firstTryEnds))
        report.problem = "not connected to " + m_broker.shown;
    return report;
}

bool MqttPublisher::finish(std::stop_token stop, std::chrono::steady_clock::time_point deadline, std::string goodbye)
{
    bool all = false;
    {
        std::unique_lock lock(m_mutex);
        // Returns whether the condition holds at the end, so a stop or a passed deadline gives
        // false if messages remain.
        all = m_changed.wait_until(lock, stop, deadline,
                                   [this] { return m_queue.empty() && m_acks.messages() == 0; });
        m_triedOnce = true; // the run is over: a broker not reached by now is a problem to tell
    }
    if (!m_mosquitto)
        return all;
    const std::string topic = m_willTopic;
    // Goes to the will's topic, replacing the retained status there, and is sent only if
    // connected.
    setStatus(topic, std::move(goodbye));
    {
        // A moment for the goodbye: without it the broker sends the will.
        std::unique_lock lock(m_mutex);
        // At most two seconds and at least 200 ms: a deadline ten seconds away gives two seconds,
        // one already past gives 200 ms. Being offline ends the wait at once.
        const auto moment = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(2));
        m_changed.wait_until(lock, stop, std::max(moment, std::chrono::steady_clock::now() + std::chrono::milliseconds(200)),
                             [this] { return !m_acks.statusPending() || !m_report.connected; });
    }
    // A regular disconnect makes the broker discard the will, so it must follow the goodbye.
    mosquitto_disconnect(m_mosquitto);
    return all;
}

} // namespace veltra::share
