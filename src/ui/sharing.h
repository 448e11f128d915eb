#pragma once

// The window's sharing of frames with the mission and of records with the
// dashboards' InfluxDB: the settings, a sender per destination working through
// the outbox in the background, the queueing of the frames of open logs, and
// what the status line says of it all.

#include "mqtt/mqtt_publisher.h"
#include "outbox/frame_sender.h"
#include "outbox/share_sink.h"
#include "ui/jobs/background_work.h"
#include "ui/jobs/decode_job.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltra::config {
struct ConfigSettings;
}

namespace veltra::ui {

class Sharing : public QObject {
    Q_OBJECT

public:
    explicit Sharing(QObject* parent = nullptr);
    ~Sharing() override;

    /// Takes the destinations from @p settings (the mission when SHARE = YES,
    /// InfluxDB when INFLUX_URL is set) and, for each whose settings will do,
    /// starts sending what waits in the outbox at @p outboxPath.
    void configure(const config::ConfigSettings& settings, const std::string& outboxPath);
    /// Whether anything goes to the outbox's destinations (MQTT is the live feed alone).
    bool isOn() const { return !m_targets.empty(); }
    /// For a live run: a destination each; none while sharing is off.
    std::vector<LiveSharing> liveSharing() const;
    /// For a live run: the MQTT feed, judged against @p limits; nothing while MQTT is off.
    std::optional<LiveMqtt> liveMqtt(const LimitTable& limits) const;

    /// A part per destination: "Shared 37 frames, 2 waiting, 1 refused;
    /// InfluxDB 120 records, 0 waiting, 0 refused"; "sharing off: CALLSIGN
    /// missing" when a destination is asked for and its settings will not do;
    /// empty while sharing is off.
    QString statusText() const;
    /// A line per destination: where it sends and how it goes.
    QString details() const;
    /// Whether any destination has trouble: frames wait for a failure, were
    /// refused, or its settings will not do.
    bool hasTrouble() const;
    /// The frames that servers refused, of every destination.
    std::uint64_t refusedCount() const;

    /// Queues the frames of @p logs (paths in the file system's bytes) in the
    /// background; queued() tells how it went.
    void shareLogs(const QList<QByteArray>& logs);
    bool isQueueing() const { return m_queueing.isRunning(); }

    /// A page of the frames that servers refused, oldest first: up to @p count
    /// after the frame of id @p afterId, with how many there are in all.
    struct RefusedPage {
        std::vector<share::RefusedFrame> frames;
        std::uint64_t total = 0;
        std::string error; ///< why they cannot be read
    };
    /// How to read such a page on any thread: the outbox, as it is now.
    std::function<RefusedPage(std::int64_t afterId, std::size_t count)> refusedPages() const;
    /// The ids of every refused frame, or why they cannot be read.
    std::vector<std::int64_t> refusedIds(QString& error) const;
    /// Queues refused frames again, or forgets them; false after @p error says why.
    bool retryRefused(const std::vector<std::int64_t>& ids, QString& error);
    bool dropRefused(const std::vector<std::int64_t>& ids, QString& error);

    /// Ends the senders and any queueing at once; what is not sent stays in the outbox.
    void stop(StopDeadline deadline = std::nullopt);
    /// Asks them all to stop, without waiting: stop() follows.
    void requestStop();

signals:
    /// The counts, the problem or the status text changed.
    void changed();
    /// The frames of open logs were queued: @p message says how many, or why not.
    void queued(const QString& message);

private:
    /// One destination and its sender.
    struct Target {
        QString name; ///< "Shared", "InfluxDB": how the status line starts its part
        QString what; ///< what it counts: "frames", "records"
        std::shared_ptr<share::FrameSender> sender;
        share::SenderReport report;
        /// The sender's owner, gone with the target: what the sender posted
        /// after a new configure() is dropped with it.
        QObject owner;
        BackgroundWork<share::SenderReport> sending{&owner};
    };

    void startSender(QString name, QString what, std::shared_ptr<const share::Destination> destination);
    std::unique_ptr<share::Outbox> openOutbox(QString& error) const;
    bool changeRefused(const std::vector<std::int64_t>& ids, bool retry, QString& error);

    void refreshMqtt();

    std::string m_outboxPath;
    share::SenderOptions m_senderOptions; ///< OUTBOX_KEEP_DAYS from conf.ini
    QStringList m_settingsProblems; ///< why a destination asked for is off
    std::shared_ptr<share::MqttPublisher> m_mqtt;
    std::string m_mqttTopic;
    std::string m_mqttShown; ///< the broker, without user and password
    share::MqttReport m_mqttReport;
    QTimer* m_mqttRefresh;
    std::vector<std::unique_ptr<Target>> m_targets;
    BackgroundWork<QString> m_queueing{this};
};

} // namespace veltra::ui
