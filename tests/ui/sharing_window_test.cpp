// The window sharing frames: a live pass from veltra-replay reaches the submit
// server frame for frame, the open logs are shared once, refused frames can be
// retried, and closing the window never waits for the network.

#include "window_fixture.h"

#include "config/config_file.h"
#include "outbox/outbox.h"
#include "outbox/share_request.h"
#include "support/http_test_server.h"
#include "support/influx_test_server.h"
#include "support/mqtt_test_broker.h"
#include "support/share_fixtures.h"
#include "ui/refused_frames_dialog.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>

namespace veltra {
namespace {

using testing_support::HttpReply;
using testing_support::HttpTestServer;
using testing_support::q;
using testing_support::WindowTest;

class SharingWindowTest : public WindowTest {
protected:
    SharingWindowTest()
    {
        m_window->setOutboxPath(m_folder.file("data/outbox.sqlite"));
        m_window->applySettings(missionSettings());
    }

    /// Sharing with the mission's server of the test, the station complete.
    config::ConfigSettings missionSettings() const
    {
        config::ConfigSettings config;
        config.shareOn = true;
        config.shareUrl = m_server.url();
        config.noradId = "99999";
        config.callsign = "DL1ABC";
        config.latitude = "48.137";
        config.longitude = "-11.575";
        return config;
    }
    /// Starts veltra-replay on @p log and connects the window to it.
    void connectToReplay(QProcess& replay, const std::string& log)
    {
        replay.start(QStringLiteral(VELTRA_REPLAY_PROGRAM), {"--port", "0", "--speed", "0", q(log)});
        ASSERT_TRUE(replay.waitForReadyRead(20000));
        const QRegularExpressionMatch port =
            QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)")).match(QString::fromUtf8(replay.readLine()));
        ASSERT_TRUE(port.hasMatch());
        connectTo(static_cast<std::uint16_t>(port.captured(1).toUInt()), false);
    }

    std::vector<std::string> expectedBodies(const std::vector<share::SharedFrame>& frames) const
    {
        return testing_support::formBodies({m_server.url(), "99999", "DL1ABC", "48.137", "-11.575"}, frames);
    }
    QString sharingPlace() const { return find<QLabel>(QStringLiteral("Sharing"))->text(); }
    /// The whole sentence, which the place shows unless a live pass leaves it too little room.
    QString sharingSentence() const { return find<QLabel>(QStringLiteral("Sharing"))->toolTip().section('\n', 0, 0); }
    void waitForSharing(const QString& text)
    {
        waitWhile([&] { return sharingSentence() != text; }, "sharing");
        EXPECT_EQ(sharingSentence(), text);
    }

    HttpTestServer m_server;
};

TEST_F(SharingWindowTest, ALivePassFromTheReplayServerReachesTheServerFrameForFrame)
{
    const testing_support::ShareLog made = testing_support::shareLog(12, 4);
    const std::string log = m_folder.write("pass.kss", made.log);
    EXPECT_EQ(sharingPlace(), QStringLiteral("Shared 0 frames, 0 waiting, 0 refused"));

    QProcess replay;
    connectToReplay(replay, log);
    if (HasFatalFailure())
        return;

    waitForSharing(QStringLiteral("Shared 12 frames, 0 waiting, 0 refused"));
    // Beside the pass's places, the whole sentence where they leave room for
    // it, else the counts alone and at the worst cut at their end: the tooltip
    // has the whole sentence.
    EXPECT_TRUE(sharingPlace() == QStringLiteral("Shared 12 frames, 0 waiting, 0 refused") ||
                sharingPlace().startsWith(QStringLiteral("Shared 12, 0 waiting")))
        << sharingPlace().toStdString();
    EXPECT_EQ(m_server.bodies(), expectedBodies(made.frames));
    EXPECT_EQ(m_window->records().recordCount(), 12u);
    trigger("MenuFileDisconnect");
    replay.waitForFinished(20000);
}

TEST_F(SharingWindowTest, SharesTheOpenLogsOnceAndRetriesRefusedFramesOnRequest)
{
    const testing_support::ShareLog made = testing_support::shareLog(6, 3, 1'765'670'927'123, 2);
    accept({q(m_folder.write("pass.kss", made.log))});
    openAndWait();
    m_server.script({HttpReply::answer(400, "bad\tframe")});

    trigger("MenuFileShare");
    waitForSharing(QStringLiteral("Shared 5 frames, 0 waiting, 1 refused"));
    EXPECT_EQ(text("Text4"),
              QStringLiteral("6 frames of 1 log(s) queued to share, 0 queued before, 2 without a reception time"));

    trigger("MenuFileShare"); // the same log again: nothing new
    waitWhile([&] { return !text("Text4").startsWith(QStringLiteral("0 frames")); }, "queueing");
    EXPECT_EQ(text("Text4"),
              QStringLiteral("0 frames of 1 log(s) queued to share, 6 queued before, 2 without a reception time"));

    trigger("MenuFileRefused");
    auto* dialog = m_window->findChild<ui::RefusedFramesDialog*>(QStringLiteral("RefusedFrames"));
    ASSERT_NE(dialog, nullptr);
    waitWhile([&] { return dialog->isLoading(); }, "reading the refused frames");
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("RefusedTable"));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), q(isoUtcMilliseconds(made.frames[0].receivedMs)));
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("400"));
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("bad\\x09frame"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("RetryRefused")), Qt::LeftButton);
    waitWhile([&] { return dialog->isLoading(); }, "reading the refused frames");
    EXPECT_EQ(table->rowCount(), 0);
    waitForSharing(QStringLiteral("Shared 6 frames, 0 waiting, 0 refused"));
    EXPECT_EQ(m_server.requestCount(), 7u);
    dialog->close();
}

TEST_F(SharingWindowTest, RefusedFramesComeAPageAtATimeAndAllCanBeDropped)
{
    constexpr std::size_t kFrames = ui::RefusedFramesDialog::kPageSize + 50;
    m_server.answerAlways(HttpReply::answer(400, "bad frame"));
    const testing_support::ShareLog made = testing_support::shareLog(kFrames);
    std::string error;
    const std::unique_ptr<share::Outbox> outbox = share::Outbox::open(m_folder.file("data/outbox.sqlite"), m_server.url(), error);
    ASSERT_TRUE(outbox) << error;
    ASSERT_TRUE(outbox->queue(made.frames)) << outbox->error();
    waitForSharing(QStringLiteral("Shared 0 frames, 0 waiting, %1 refused").arg(kFrames));

    trigger("MenuFileRefused");
    auto* dialog = m_window->findChild<ui::RefusedFramesDialog*>(QStringLiteral("RefusedFrames"));
    ASSERT_NE(dialog, nullptr);
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("RefusedTable"));
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("RefusedMessage"));
    auto* previous = dialog->findChild<QPushButton*>(QStringLiteral("PreviousRefused"));
    auto* next = dialog->findChild<QPushButton*>(QStringLiteral("NextRefused"));
    auto waitForPage = [&] { waitWhile([&] { return dialog->isLoading(); }, "reading the refused frames"); };
    const struct {
        QPushButton* click; ///< none: as the dialog opens
        int rows;
        QString message;
        bool previousOn;
        bool nextOn;
    } pages[] = {
        {nullptr, 200, QStringLiteral("Frames 1 to 200 of 250 refused; of each answer the first 4 KiB are kept"), false,
         true},
        {next, 50, QStringLiteral("Frames 201 to 250 of 250 refused; of each answer the first 4 KiB are kept"), true,
         false},
        {previous, 200, QStringLiteral("Frames 1 to 200 of 250 refused; of each answer the first 4 KiB are kept"),
         false, true},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.message.toStdString());
        if (page.click)
            QTest::mouseClick(page.click, Qt::LeftButton);
        waitForPage();
        ASSERT_EQ(table->rowCount(), page.rows);
        EXPECT_EQ(message->text(), page.message);
        EXPECT_EQ(previous->isEnabled(), page.previousOn);
        EXPECT_EQ(next->isEnabled(), page.nextOn);
    }

    // No row chosen: all of them, on every page.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("DropRefused")), Qt::LeftButton);
    waitForPage();
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(message->text(), QStringLiteral("No frame was refused."));
    waitForSharing(QStringLiteral("Shared 0 frames, 0 waiting, 0 refused"));
    dialog->close();
}

TEST_F(SharingWindowTest, ClosingTheWindowNeverWaitsForAHangingServer)
{
    m_server.answerAlways(HttpReply::hang());
    accept({q(m_folder.write("pass.kss", testing_support::shareLog(3).log))});
    openAndWait();
    trigger("MenuFileShare");
    ASSERT_TRUE(m_server.waitForRequests(1));
    QElapsedTimer closing;
    closing.start();
    m_window.reset();
    EXPECT_LT(closing.elapsed(), 2000) << "a try of the sender lasts 30 s";
}

TEST_F(SharingWindowTest, ALivePassReachesEveryDestinationAndEachHasItsPlace)
{
    testing_support::InfluxTestServer influx;
    ASSERT_TRUE(influx.ready());
    ASSERT_TRUE(influx.createDatabase("veltra"));
    testing_support::MqttTestBroker broker;
    testing_support::MqttSubscriber subscriber(broker.port(), "veltra2/DL1ABC/");
    config::ConfigSettings config = missionSettings();
    config.influxUrl =
        "http://ana:secret@" + influx.url().substr(std::string("http://").size()) + "/write?db=veltra";
    config.mqttUrl = "mqtt://ana:secret@127.0.0.1:" + std::to_string(broker.port());
    m_window->applySettings(config);

    const testing_support::ShareLog made = testing_support::shareLog(12, 4);
    const std::string log = m_folder.write("pass.kss", made.log);
    QProcess replay;
    connectToReplay(replay, log);
    if (HasFatalFailure())
        return;

    waitForSharing(QStringLiteral("Shared 12 frames, 0 waiting, 0 refused; InfluxDB 12 records, 0 waiting, 0 "
                                  "refused; MQTT 12 published, 0 waiting, 0 dropped"));
    ASSERT_TRUE(subscriber.waitForMessages("/telemetry", 12));
    EXPECT_NE(subscriber.messages("/telemetry").back().payload.find("\"record\":12,"), std::string::npos);
    const auto status = subscriber.messages("/status");
    EXPECT_TRUE(std::any_of(status.begin(), status.end(), [](const testing_support::MqttMessage& message) {
        return message.payload.find(R"("link":"connected")") != std::string::npos;
    })) << "the pass's link told as it went";
    EXPECT_EQ(m_server.bodies(), expectedBodies(made.frames));
    const testing_support::InfluxAnswer count =
        influx.query("veltra", "SELECT count(rtc_unix_time) FROM veltra2 WHERE station = 'DL1ABC'");
    EXPECT_NE(count.body.find(",12]"), std::string::npos) << count.body;
    const QString details = find<QLabel>(QStringLiteral("Sharing"))->toolTip().section('\n', 1);
    EXPECT_EQ(details, QStringLiteral("Shared (%1): all sent\nInfluxDB (%2/write?db=veltra&precision=ns): all sent\n"
                                      "MQTT (mqtt://127.0.0.1:%3, veltra2/DL1ABC): connected")
                           .arg(q(m_server.url()), q(influx.url()))
                           .arg(broker.port()))
        << "each destination named, and no password shown";
    trigger("MenuFileDisconnect");
    replay.waitForFinished(20000);
    // The window gone, the broker tells the dashboards.
    m_window.reset();
    ASSERT_TRUE(testing_support::waitFor(
        [&] { return subscriber.messages("/status").back().payload == R"({"state":"offline"})"; }));
}

TEST_F(SharingWindowTest, NamesWhatIsMissingWhenSharingIsAskedFor)
{
    config::ConfigSettings config;
    config.shareOn = true;
    config.shareUrl = m_server.url();
    config.noradId = "99999";
    m_window->applySettings(config);
    EXPECT_EQ(sharingPlace(), QStringLiteral("sharing off: CALLSIGN missing"));
    EXPECT_FALSE(find<QAction>(QStringLiteral("MenuFileShare"))->isEnabled());

    config.influxUrl = "localhost:8086/write";
    config.mqttUrl = "tcp://localhost";
    m_window->applySettings(config);
    EXPECT_EQ(sharingSentence(), QStringLiteral("sharing off: CALLSIGN missing; InfluxDB off: INFLUX_URL is no valid "
                                             "http or https URL; MQTT off: MQTT_URL is no mqtt:// or mqtts:// URL "
                                             "of a broker"));

    config.influxUrl.clear();
    config.influxToken = "s3cret";
    config.mqttUrl = "mqtt://ana:pa/ss@localhost";
    m_window->applySettings(config);
    EXPECT_EQ(sharingSentence(),
              QStringLiteral("sharing off: CALLSIGN missing; InfluxDB off: INFLUX_TOKEN is set "
                             "without INFLUX_URL: set INFLUX_URL, or remove the token; MQTT off: "
                             "MQTT_URL holds a /, ? or # before its @: write a / in the password as "
                             "%2F, a ? as %3F, a # as %23"));

    m_window->applySettings({});
    EXPECT_FALSE(find<QLabel>(QStringLiteral("Sharing"))->isVisible()) << "off by default, and silent";
}

} // namespace
} // namespace veltra
