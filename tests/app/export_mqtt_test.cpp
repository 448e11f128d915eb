// veltra-export --mqtt against a real mosquitto on 127.0.0.1: every record,
// alarm and status arrives exact; a live pass waits in memory for a broker
// that is away; a killed exporter leaves its last will.

#include "exporter_run.h"
#include "sharing/field_names.h"
#include "support/kiss_test_server.h"
#include "support/mqtt_test_broker.h"
#include "support/share_fixtures.h"
#include "support/temp_folder.h"

#include "decoder/telemetry_frame.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <span>

namespace veltra {
namespace {

using testing_support::MqttSubscriber;
using testing_support::MqttTestBroker;
using testing_support::TempFolder;

QJsonObject jsonOf(const std::string& payload)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

class ExportMqtt : public ::testing::Test {
protected:
    ExportMqtt()
    {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_folder.file("data")));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_folder.file("config")));
    }
    ~ExportMqtt() override
    {
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }
    QString folder() const { return QString::fromStdString(m_folder.path().string()); }
    QStringList mqttOptions() const
    {
        return {"--mqtt", QString::fromStdString(m_broker.url()), "--callsign", "DL1ABC"};
    }
    /// Starts the exporter on the live pass that @p tnc serves, with @p more options.
    void startLive(QProcess& exporter, const testing_support::KissTestServer& tnc, const QStringList& more) const
    {
        exporter.setWorkingDirectory(folder());
        exporter.start(VELTRA_EXPORT_PROGRAM, mqttOptions() +
                                                  QStringList{"--connect", QStringLiteral("127.0.0.1:%1").arg(tnc.port()),
                                                              "--csv", "pass.csv"} +
                                                  more);
        ASSERT_TRUE(exporter.waitForStarted());
    }
    /// Each record of @p made's log as its telemetry message must give it.
    static void expectRecords(const std::vector<testing_support::MqttMessage>& messages,
                              const testing_support::ShareLog& made)
    {
        ASSERT_EQ(messages.size(), made.frames.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            SCOPED_TRACE(i);
            const QJsonObject message = jsonOf(messages[i].payload);
            EXPECT_EQ(message["record"].toInt(), static_cast<int>(i + 1));
            EXPECT_EQ(message["time"].toString().toStdString(), isoUtcMilliseconds(made.frames[i].receivedMs));
            std::vector<std::uint8_t> content{0x00};
            content.insert(content.end(), made.frames[i].bytes.begin(), made.frames[i].bytes.end());
            FieldValues values{};
            NoValueFlags noValue;
            decodePayload(payloadOf(content), values, noValue);
            for (std::size_t field = 0; field < kFieldCount; ++field)
                EXPECT_EQ(message[QString::fromLatin1(share::fieldName(field))].toDouble(), values[field]) << field;
        }
    }

    TempFolder m_folder;
    MqttTestBroker m_broker;
};

TEST_F(ExportMqtt, EveryRecordAndAlarmArrivesExactAndTheStatusSaysGoodbye)
{
    MqttSubscriber subscriber(m_broker.port(), "veltra2/DL1ABC/");
    const testing_support::ShareLog made = testing_support::shareLog(20, 5);
    m_folder.write("pass.kss", made.log);
    // rtc_unix_time is the record's index: the last five are red.
    m_folder.write("limits.ini", std::string_view("RTC Unix Time = -2 -1 14 14.5\n"));

    const ExporterRun dry = runExporter(mqttOptions() + QStringList{"--dry-run", "pass.kss"}, folder());
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out.find("PUBLISH veltra2/DL1ABC/status (retained)\n{\"state\":\"online\",\"link\":\"files\""), 0u)
        << dry.out.substr(0, 200);
    EXPECT_TRUE(subscriber.messages().empty()) << "a dry run publishes nothing";

    const ExporterRun run = runExporter(
        mqttOptions() + QStringList{"--limits", "limits.ini", "--alarms", "alarms.csv", "pass.kss"}, folder());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("mqtt: 25 messages published to " + m_broker.url() + ", 0 waiting, 0 dropped"),
              std::string::npos)
        << run.err;
    ASSERT_TRUE(subscriber.waitForMessages("/telemetry", 20));
    expectRecords(subscriber.messages("/telemetry"), made);
    EXPECT_EQ(jsonOf(subscriber.messages("/telemetry")[19].payload)["levels"].toObject()["rtc_unix_time"].toString(),
              QStringLiteral("red"));

    // An alarm message per alarm line, the same record, time, field, level and bound.
    // The broker took them all before the exporter ended; the subscriber hears them when it may.
    ASSERT_TRUE(subscriber.waitForMessages("/alarms", 5));
    const std::vector<testing_support::MqttMessage> alarms = subscriber.messages("/alarms");
    ASSERT_EQ(alarms.size(), 5u);
    const QStringList lines = QString::fromStdString(testing_support::contentOf(m_folder.file("alarms.csv")))
                                  .split("\r\n", Qt::SkipEmptyParts)
                                  .mid(1);
    ASSERT_EQ(lines.size(), 5);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(';');
        const QJsonObject alarm = jsonOf(alarms[static_cast<std::size_t>(i)].payload);
        EXPECT_EQ(QString::number(alarm["record"].toInt()), cells[0]);
        EXPECT_EQ(alarm["field"].toString(), cells[2]);
        EXPECT_NEAR(alarm["value"].toDouble(), cells[3].toDouble(), 0.005) << "the CSV has two decimals";
        EXPECT_EQ(alarm["level"].toString(), cells[4]);
        EXPECT_EQ(alarm["bound"].toString(), cells[5]);
    }

    ASSERT_TRUE(subscriber.waitForMessages("/status", 2));
    const std::vector<testing_support::MqttMessage> status = subscriber.messages("/status");
    const QJsonObject online = jsonOf(status.front().payload);
    EXPECT_EQ(online["state"].toString(), QStringLiteral("online"));
    EXPECT_EQ(online["link"].toString(), QStringLiteral("files"));
    EXPECT_EQ(status.back().payload, R"({"state":"offline"})");
    MqttSubscriber later(m_broker.port(), "veltra2/DL1ABC/", "later");
    ASSERT_TRUE(later.waitForMessages("/status", 1));
    EXPECT_TRUE(later.messages("/status").front().retained) << "a dashboard started later sees it too";
}

TEST_F(ExportMqtt, ALivePassWaitsInMemoryForABrokerThatIsAway)
{
    MqttSubscriber subscriber(m_broker.port(), "veltra2/DL1ABC/");
    m_broker.stop();
    const testing_support::ShareLog made = testing_support::shareLog(12, 4);
    testing_support::KissTestServer tnc;
    tnc.serveOnce([&](const testing_support::ScriptedClient& client) { client.send(made.log.data(), 100); });
    QProcess exporter;
    startLive(exporter, tnc, {"--share-timeout", "300"});
    tnc.waitUntilServed();
    m_broker.start();
    ASSERT_TRUE(exporter.waitForFinished(300000));
    const std::string err = exporter.readAllStandardError().toStdString();
    EXPECT_EQ(testing_support::exitOf(exporter), 0) << err;
    ASSERT_TRUE(subscriber.waitForMessages("/telemetry", 12)) << err;
    expectRecords(subscriber.messages("/telemetry"), made);
}

TEST_F(ExportMqtt, ALivePassOutlastsABrokerRestartedMidPass)
{
    MqttSubscriber subscriber(m_broker.port(), "veltra2/DL1ABC/");
    const testing_support::ShareLog made = testing_support::shareLog(24, 4);
    const std::vector<std::uint8_t>& bytes = made.log.data();
    const std::size_t half = bytes.size() / 2;
    std::atomic<bool> brokerDown{false};
    testing_support::KissTestServer tnc;
    tnc.serveOnce([&](const testing_support::ScriptedClient& client) {
        client.send(std::span(bytes).first(half), 100);
        testing_support::waitFor([&] { return brokerDown.load(); });
        client.send(std::span(bytes).subspan(half), 100);
    });
    QProcess exporter;
    startLive(exporter, tnc, {"--share-timeout", "300"});
    ASSERT_TRUE(subscriber.waitForMessages("/telemetry", 8));
    m_broker.stop();
    brokerDown = true;
    tnc.waitUntilServed();
    m_broker.start();
    ASSERT_TRUE(exporter.waitForFinished(300000));
    const std::string err = exporter.readAllStandardError().toStdString();
    EXPECT_EQ(testing_support::exitOf(exporter), 0) << err;
    // At least once: a message in flight at the stop may come twice.
    ASSERT_TRUE(testing_support::waitFor([&] {
        std::set<int> records;
        for (const testing_support::MqttMessage& message : subscriber.messages("/telemetry"))
            records.insert(jsonOf(message.payload)["record"].toInt());
        return records.size() == made.frames.size();
    })) << err << [&] {
        std::string heard;
        for (const testing_support::MqttMessage& message : subscriber.messages("/telemetry"))
            heard += std::to_string(jsonOf(message.payload)["record"].toInt()) + " ";
        return heard;
    }();
}

TEST_F(ExportMqtt, AKilledExporterLeavesItsLastWill)
{
    MqttSubscriber subscriber(m_broker.port(), "veltra2/DL1ABC/");
    std::atomic<bool> killed{false};
    testing_support::KissTestServer tnc;
    tnc.serveOnce([&](const testing_support::ScriptedClient& client) {
        client.send(testing_support::shareLog(3).log.data());
        testing_support::waitFor([&] { return killed.load(); }); // the pass stays open until then
    });
    QProcess exporter;
    startLive(exporter, tnc, {});
    ASSERT_TRUE(subscriber.waitForMessages("/telemetry", 3));
    exporter.kill(); // SIGKILL: no goodbye
    ASSERT_TRUE(exporter.waitForFinished());
    killed = true;
    ASSERT_TRUE(testing_support::waitFor([&] {
        const auto status = subscriber.messages("/status");
        return !status.empty() && status.back().payload == R"({"state":"offline"})";
    }));
    const auto status = subscriber.messages("/status");
    EXPECT_NE(status.front().payload.find(R"("state":"online")"), std::string::npos);
}

} // namespace
} // namespace veltra
