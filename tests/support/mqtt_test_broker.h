#pragma once

// A real MQTT broker (Debian package mosquitto) on 127.0.0.1 for one test, on
// a port of its own, and a subscriber that keeps every message it hears. The
// broker keeps its sessions across a restart, and the subscriber's session is
// persistent: what is published while it is away reaches it when it is back.

#include "kiss_test_server.h"
#include "temp_folder.h"
#include "wait_for.h"

#include <QProcess>

#include <mosquitto.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace veltra::testing_support {

class MqttTestBroker {
public:
    /// @p started false: start() brings it up later, on the same port. With
    /// a @p user, it takes that user with @p password alone, no anonymous client.
    explicit MqttTestBroker(bool started = true, const std::string& user = {},
                            const std::string& password = {})
    {
        ReservedPort port;
        m_port = port.port();
        std::string login = "allow_anonymous true\n";
        if (!user.empty()) {
            // Hashed in place from a plain file, so that no command line holds the password.
            m_folder.write("passwords", user + ":" + password + "\n");
            QProcess hashing;
            hashing.start("mosquitto_passwd", {"-U", QString::fromStdString(m_folder.file("passwords"))});
            EXPECT_TRUE(hashing.waitForFinished(30000) && hashing.exitCode() == 0)
                << hashing.readAll().toStdString();
            login = "allow_anonymous false\npassword_file " + m_folder.file("passwords") + "\n";
        }
        // Run as root, mosquitto would become the user "mosquitto", who may not write the test's folder.
        const passwd* owner = ::getpwuid(::getuid());
        m_folder.write("mosquitto.conf", "listener " + std::to_string(m_port) + " 127.0.0.1\n" + login +
                                             "persistence true\n"
                                             "persistence_location " +
                                             m_folder.path().string() + "/\n" + "user " +
                                             std::string(owner ? owner->pw_name : "root") + "\n");
        port.release();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        if (started)
            start();
    }
    ~MqttTestBroker() { stop(); }
    MqttTestBroker(const MqttTestBroker&) = delete;
    MqttTestBroker& operator=(const MqttTestBroker&) = delete;

    void start()
    {
        m_process.start("mosquitto", {"-c", QString::fromStdString(m_folder.file("mosquitto.conf"))});
        EXPECT_TRUE(m_process.waitForStarted(10000)) << "mosquitto (Debian package mosquitto) is missing";
        EXPECT_TRUE(waitFor([&] { return accepts() || m_process.state() != QProcess::Running; }) && accepts())
            << m_process.readAll().toStdString();
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        resume(); // a paused broker would take a terminate only once resumed
        m_process.terminate();
        if (!m_process.waitForFinished(20000))
            m_process.kill();
        m_process.waitForFinished();
    }
    /// Holds it still, its connections open: it answers nothing until resume().
    void pause() const { signal(SIGSTOP); }
    void resume() const { signal(SIGCONT); }
    std::uint16_t port() const { return m_port; }
    /// "mqtt://127.0.0.1:PORT".
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(m_port); }

private:
    // A broker that never started has no process id: kill(0) would stop the
    // whole process group, the test runner and every test beside it.
    void signal(int number) const
    {
        if (const auto pid = static_cast<pid_t>(m_process.processId()); pid > 0)
            ::kill(pid, number);
    }
    bool accepts() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    TempFolder m_folder;
    QProcess m_process;
    std::uint16_t m_port = 0;
};

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

/// Subscribes to every topic on the broker at @p port as @p clientId and
/// keeps what it hears under @p prefix.
class MqttSubscriber {
public:
    MqttSubscriber(std::uint16_t port, const std::string& prefix, const std::string& clientId = "test-subscriber")
    {
        mosquitto_lib_init();
        m_mosquitto = mosquitto_new(clientId.c_str(), false, this);
        mosquitto_reconnect_delay_set(m_mosquitto, 1, 1, false);
        mosquitto_connect_callback_set(m_mosquitto, [](mosquitto* client, void*, int) {
            mosquitto_subscribe(client, nullptr, "#", 1);
        });
        mosquitto_subscribe_callback_set(m_mosquitto, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<MqttSubscriber*>(self)->m_subscribed = true;
        });
        mosquitto_message_callback_set(m_mosquitto, [](mosquitto*, void* self, const mosquitto_message* message) {
            auto* subscriber = static_cast<MqttSubscriber*>(self);
            const std::lock_guard lock(subscriber->m_mutex);
            subscriber->m_messages.push_back(
                {message->topic, std::string(static_cast<const char*>(message->payload),
                                             static_cast<std::size_t>(message->payloadlen)),
                 message->retain});
        });
        m_prefix = prefix;
        mosquitto_loop_start(m_mosquitto);
        EXPECT_EQ(mosquitto_connect(m_mosquitto, "127.0.0.1", port, 30), MOSQ_ERR_SUCCESS);
        EXPECT_TRUE(waitFor([&] { return m_subscribed.load(); })) << "no subscription";
    }
    ~MqttSubscriber()
    {
        mosquitto_disconnect(m_mosquitto);
        mosquitto_loop_stop(m_mosquitto, false);
        mosquitto_destroy(m_mosquitto);
    }
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    /// The messages heard on topics that end with @p suffix, oldest first.
    std::vector<MqttMessage> messages(const std::string& suffix = {}) const
    {
        const std::lock_guard lock(m_mutex);
        std::vector<MqttMessage> found;
        for (const MqttMessage& message : m_messages)
            if (message.topic.starts_with(m_prefix) && message.topic.ends_with(suffix))
                found.push_back(message);
        return found;
    }
    bool waitForMessages(const std::string& suffix, std::size_t count) const
    {
        return waitFor([&] { return messages(suffix).size() >= count; });
    }

private:
    mosquitto* m_mosquitto = nullptr;
    std::string m_prefix;
    std::atomic<bool> m_subscribed{false};
    mutable std::mutex m_mutex;
    std::vector<MqttMessage> m_messages;
};

} // namespace veltra::testing_support
