#pragma once

// The window's sharing of frames with the mission: the station's settings, the
// sender working through the outbox in the background, the queueing of the
// frames of open logs, and what the status line says of it all.

#include "background_work.h"
#include "decode_job.h"
#include "share/frame_sender.h"
#include "share/share_sink.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltra::settings {
struct ConfigSettings;
}

namespace veltra::ui {

class Sharing : public QObject {
    Q_OBJECT

public:
    explicit Sharing(QObject* parent = nullptr);
    ~Sharing() override;

    /// Takes the station from @p settings and, when SHARE = YES and they are
    /// complete, starts sending what waits in the outbox at @p outboxPath.
    void configure(const settings::ConfigSettings& settings, const std::string& outboxPath);
    bool isOn() const { return m_sender != nullptr; }
    /// For a live run: nothing while sharing is off.
    std::optional<LiveSharing> liveSharing() const;

    /// "Shared 37 frames, 2 waiting, 1 refused"; "sharing off: CALLSIGN missing"
    /// when SHARE = YES and the settings will not do; empty while sharing is off.
    QString statusText() const;
    /// Why frames wait, when they do: the last try's failure.
    QString problem() const;
    const share::OutboxCounts& counts() const { return m_report.counts; }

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

    /// Ends the sender and any queueing at once; what is not sent stays in the outbox.
    void stop(StopDeadline deadline = std::nullopt);
    /// Asks both to stop, without waiting: stop() follows.
    void requestStop()
    {
        m_queueing.requestStop();
        m_sending.requestStop();
    }

signals:
    /// The counts, the problem or the status text changed.
    void changed();
    /// The frames of open logs were queued: @p message says how many, or why not.
    void queued(const QString& message);

private:
    void startSender();
    std::unique_ptr<share::Outbox> openOutbox(QString& error) const;
    void refreshCounts();
    bool changeRefused(const std::vector<std::int64_t>& ids, bool retry, QString& error);

    std::string m_outboxPath;
    share::ShareStation m_station;
    QString m_settingsProblem; ///< why sharing is off although SHARE = YES
    std::shared_ptr<share::FrameSender> m_sender;
    share::SenderReport m_report;
    BackgroundWork<share::SenderReport> m_sending{this};
    BackgroundWork<QString> m_queueing{this};
};

} // namespace veltra::ui
