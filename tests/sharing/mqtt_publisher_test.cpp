// The live feed against a real mosquitto on 127.0.0.1: messages wait in
// memory while the broker is away, the oldest are dropped past the bound and
// counted, a message counts as published only once the broker answered it,
// even after the ids came round, and the last will tells that the station
// went away.

#include "mqtt/mqtt_messages.h"
#include "mqtt/mqtt_publisher.h"
#include "support/mqtt_test_broker.h"

#include <gtest/gtest.h>

namespace veltra::share {
namespace {

using testing_support::MqttSubscriber;
using testing_support::MqttTestBroker;

TEST(MqttUrl, NamesTheBrokerAndKeepsTheSecretsOutOfWhatIsShown)
{
    const struct {
        const char* url;
        const char* shown; ///< nullptr: refused
        const char* user;
        const char* password;
    } cases[] = {
        {"mqtt://broker.local", "mqtt://broker.local", "", ""},
        {"mqtts://ana:p%40s%2Fs@broker.local", "mqtts://broker.local", "ana", "p@s/s"},
        {"mqtt://ana:p%40ss@broker.local:1883", "mqtt://broker.local:1883", "ana", "p@ss"},
        {"mqtt://[::1]:1884", "mqtt://[::1]:1884", "", ""},
        {"http://broker.local", nullptr, "", ""},
        {"mqtt://broker.local/topic", nullptr, "", ""},
        {"broker.local:1883", nullptr, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<MqttBroker> broker = mqttBrokerOf(c.url);
        ASSERT_EQ(broker.has_value(), c.shown != nullptr);
        if (!broker)
            continue;
        EXPECT_EQ(broker->shown, c.shown);
        EXPECT_EQ(broker->user, c.user);
        EXPECT_EQ(broker->password, c.password);
    }
    EXPECT_EQ(mqttProblem({"mqtt://b", "", "DL1ABC"}), "");
    EXPECT_EQ(mqttProblem({"mqtt://b", "", ""}), "CALLSIGN missing, which the topic is named after");
    EXPECT_NE(mqttProblem({"mqtt://b", "veltra2/#", "DL1ABC"}), "");
    EXPECT_EQ(
        mqttProblem({"mqtt://ana:pa/ss@b", "", "DL1ABC"}),
        "MQTT_URL holds a /, ? or # before its @: write a / in the password as %2F, a ? as %3F, a # as %23");
}

TEST(MqttPublisher, MessagesWaitForTheBrokerAndTheOldestGoPastTheBound)
{
    MqttTestBroker broker;
    MqttSubscriber subscriber(broker.port(), "t/");
    broker.stop();

    // Room for five messages of 100 bytes: five of ten are dropped, the oldest.
    MqttPublisher publisher(*mqttBrokerOf(broker.url()), "t/status", statusMessage("offline"), 500);
    for (char c = 'a'; c < 'k'; ++c)
        publisher.publish("t/telemetry", std::string(100, c), false);
    MqttReport report = publisher.report();
    EXPECT_EQ(report.dropped, 5u);
    EXPECT_EQ(report.waiting, 5u);
    EXPECT_FALSE(report.connected);
    EXPECT_TRUE(testing_support::waitFor([&] { return !publisher.report().problem.empty(); }))
        << "a broker that is not there is a problem once the first try has had its chance";

    broker.start();
    ASSERT_TRUE(subscriber.waitForMessages("/telemetry", 5));
    std::string heard;
    for (const testing_support::MqttMessage& message : subscriber.messages("/telemetry"))
        heard += message.payload.front();
    EXPECT_EQ(heard, "fghij");
    EXPECT_TRUE(publisher.finish({}, std::chrono::steady_clock::now() + std::chrono::seconds(30),
                                 statusMessage("offline")));
    report = publisher.report();
    EXPECT_EQ(report.published, 5u);
    EXPECT_EQ(report.waiting, 0u);
    ASSERT_TRUE(subscriber.waitForMessages("/status", 1));
    EXPECT_EQ(subscriber.messages("/status").back().payload, R"({"state":"offline"})");
}

// The run publishes while the broker's answers free room in flight: both hand
// messages on, and the subscriber must still hear them in the order published.
TEST(MqttPublisher, MessagesArriveInTheOrderTheyWerePublished)
{
    MqttTestBroker broker;
    MqttSubscriber subscriber(broker.port(), "t/");
    MqttPublisher publisher(*mqttBrokerOf(broker.url()), "t/status", statusMessage("offline"));
    ASSERT_TRUE(testing_support::waitFor([&] { return publisher.report().connected; }));
    constexpr int kMessages = 900; // under the broker's queue for one subscriber, 1000
    for (int i = 0; i < kMessages; ++i)
        publisher.publish("t/telemetry", std::to_string(i), true);
    ASSERT_TRUE(subscriber.waitForMessages("/telemetry", kMessages));
    const std::vector<testing_support::MqttMessage> heard = subscriber.messages("/telemetry");
    for (int i = 0; i < kMessages; ++i)
        ASSERT_EQ(heard[static_cast<std::size_t>(i)].payload, std::to_string(i)) << "message " << i;
}

TEST(MqttPublisher, ItsFirstConnectionUnderWayIsNoProblem)
{
    MqttTestBroker broker;
    broker.pause(); // it takes the connection and answers it later
    MqttPublisher publisher(*mqttBrokerOf(broker.url()), "t/status", statusMessage("offline"));
    publisher.publish("t/telemetry", "a record", false);
    const MqttReport connecting = publisher.report();
    EXPECT_FALSE(connecting.connected);
    EXPECT_EQ(connecting.problem, "") << "a warning at every start";
    broker.resume();
    EXPECT_TRUE(testing_support::waitFor([&] { return publisher.report().published == 1; }));
    EXPECT_EQ(publisher.report().problem, "");
}

TEST(MqttPublisher, AnAnswerToAReplacedStatusNeverCountsAMessageOfTheNextRoundOfIds)
{
    MqttTestBroker broker;
    MqttPublisher publisher(*mqttBrokerOf(broker.url()), "t/status", statusMessage("offline"));
    auto report = [&publisher](std::uint64_t published, std::uint64_t waiting) {
        return testing_support::waitFor([&] {
            const MqttReport now = publisher.report();
            return now.published == published && now.waiting == waiting;
        });
    };
    ASSERT_TRUE(testing_support::waitFor([&] { return publisher.report().connected; }));
    // Ids 1 and 2: the first status is replaced before the broker answers it.
    broker.pause();
    publisher.setStatus("t/status", statusMessage("online", "connecting"));
    publisher.setStatus("t/status", statusMessage("online", "connected"));
    broker.resume();
    // Ids 3 to 65535; the next message's id is 1 again.
    constexpr std::uint64_t kRestOfTheRound = 65533;
    for (std::uint64_t i = 0; i < kRestOfTheRound; ++i)
        publisher.publish("t/telemetry", "r", true);
    ASSERT_TRUE(report(kRestOfTheRound, 0));

    broker.pause();
    publisher.publish("t/telemetry", "the first of the next round", false);
    EXPECT_TRUE(report(kRestOfTheRound, 1)) << "taken before the broker took it";
    broker.resume();
    EXPECT_TRUE(report(kRestOfTheRound + 1, 0));
}

} // namespace
} // namespace veltra::share
