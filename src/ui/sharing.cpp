#include "sharing.h"

#include "config/config_file.h"
#include "decoder/log_file_reader.h"
#include "native_text.h"

namespace veltra::ui {

Sharing::Sharing(QObject* parent) : QObject(parent) {}

Sharing::~Sharing()
{
    stop();
}

void Sharing::configure(const settings::ConfigSettings& settings, const std::string& outboxPath)
{
    stop();
    m_sender.reset();
    m_report = {};
    m_outboxPath = outboxPath;
    m_station = {settings.shareUrl, settings.noradId, settings.callsign, settings.latitude, settings.longitude};
    m_settingsProblem.clear();
    if (settings.shareOn) {
        const std::string problem = share::stationProblem(m_station);
        if (problem.empty())
            startSender();
        else
            m_settingsProblem = QString::fromStdString(problem);
    }
    emit changed();
}

void Sharing::startSender()
{
    m_sender = std::make_shared<share::FrameSender>(m_outboxPath, m_station);
    m_sending.start(
        [this, sender = m_sender](const BackgroundWork<share::SenderReport>::Run& run) {
            return sender->run(run.stopToken(), [this, &run](const share::SenderReport& report) {
                run.post([this, report] {
                    m_report = report;
                    emit changed();
                });
            });
        },
        [this](std::optional<share::SenderReport> last) {
            if (last)
                m_report.counts = last->counts;
        });
}

std::optional<LiveSharing> Sharing::liveSharing() const
{
    if (!m_sender)
        return std::nullopt;
    return LiveSharing{m_outboxPath, m_station.url, [sender = m_sender] { sender->wake(); }};
}

QString Sharing::statusText() const
{
    if (!m_settingsProblem.isEmpty())
        return QStringLiteral("sharing off: ") + m_settingsProblem;
    if (!m_sender)
        return {};
    const share::OutboxCounts& counts = m_report.counts;
    return QStringLiteral("Shared %1 frames, %2 waiting, %3 refused").arg(counts.sent).arg(counts.waiting).arg(counts.refused);
}

QString Sharing::problem() const
{
    return QString::fromStdString(m_report.problem);
}

void Sharing::shareLogs(const QList<QByteArray>& logs)
{
    if (!m_sender || m_queueing.isRunning())
        return;
    m_queueing.start(
        [sharing = *liveSharing(), logs](const BackgroundWork<QString>::Run& run) -> QString {
            std::string error;
            const std::unique_ptr<share::Outbox> outbox =
                share::Outbox::open(sharing.outboxPath, sharing.destination, error);
            if (!outbox)
                return QStringLiteral("cannot share: ") + nativeText(error);
            share::OutboxQueue queue(*outbox);
            share::ShareSink sink(queue, nullptr, 1000, sharing.wake);
            DecodeOptions options;
            options.stopToken = run.stopToken();
            int read = 0;
            for (const QByteArray& log : logs) {
                const FileSummary summary = decodeLogFile(log.toStdString(), sink, options);
                sink.flush();
                if (summary.stopped)
                    break;
                read += summary.readFailed ? 0 : 1;
            }
            const share::ShareCounts& counts = sink.counts();
            if (!sink.error().empty())
                return QStringLiteral("cannot queue frames to share: ") + nativeText(sink.error());
            const std::uint64_t before =
                counts.queue.alreadySent + counts.queue.alreadyWaiting + counts.queue.alreadyRefused;
            return QStringLiteral("%1 frames of %2 log(s) queued to share, %3 queued before, %4 without a reception time")
                .arg(counts.queue.queued)
                .arg(read)
                .arg(before)
                .arg(counts.withoutTime);
        },
        [this](std::optional<QString> message) {
            if (message)
                emit queued(*message);
        });
}

std::unique_ptr<share::Outbox> Sharing::openOutbox(QString& error) const
{
    std::string why;
    std::unique_ptr<share::Outbox> outbox = share::Outbox::open(m_outboxPath, m_station.url, why);
    if (!outbox)
        error = nativeText(why);
    return outbox;
}

std::function<Sharing::RefusedPage(std::int64_t, std::size_t)> Sharing::refusedPages() const
{
    return [path = m_outboxPath, url = m_station.url](std::int64_t afterId, std::size_t count) {
        RefusedPage page;
        const std::unique_ptr<share::Outbox> outbox = share::Outbox::open(path, url, page.error);
        if (!outbox)
            return page;
        page.frames = outbox->refused(count, afterId);
        const std::optional<share::OutboxCounts> counts = outbox->counts();
        page.total = counts ? counts->refused : page.frames.size();
        page.error = outbox->error();
        return page;
    };
}

std::vector<std::int64_t> Sharing::refusedIds(QString& error) const
{
    const std::unique_ptr<share::Outbox> outbox = openOutbox(error);
    if (!outbox)
        return {};
    std::vector<std::int64_t> ids;
    for (std::int64_t after = 0;;) {
        const std::vector<share::RefusedFrame> page = outbox->refused(1000, after);
        if (!outbox->error().empty())
            error = nativeText(outbox->error());
        if (page.empty() || !error.isEmpty())
            return ids;
        for (const share::RefusedFrame& frame : page)
            ids.push_back(frame.id);
        after = ids.back();
    }
}

bool Sharing::retryRefused(const std::vector<std::int64_t>& ids, QString& error)
{
    return changeRefused(ids, true, error);
}

bool Sharing::dropRefused(const std::vector<std::int64_t>& ids, QString& error)
{
    return changeRefused(ids, false, error);
}

bool Sharing::changeRefused(const std::vector<std::int64_t>& ids, bool retry, QString& error)
{
    const std::unique_ptr<share::Outbox> outbox = openOutbox(error);
    if (!outbox)
        return false;
    if (!(retry ? outbox->retryRefused(ids) : outbox->dropRefused(ids))) {
        error = nativeText(outbox->error());
        return false;
    }
    refreshCounts();
    if (retry && m_sender)
        m_sender->wake();
    return true;
}

void Sharing::refreshCounts()
{
    QString ignored;
    if (const std::unique_ptr<share::Outbox> outbox = openOutbox(ignored))
        if (const auto counts = outbox->counts()) {
            m_report.counts = *counts;
            emit changed();
        }
}

void Sharing::stop(StopDeadline deadline)
{
    m_queueing.stop(deadline);
    m_sending.stop(deadline);
}

} // namespace veltra::ui
