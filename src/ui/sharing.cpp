/*
 * Runs one background sender per configured outbox destination, keeps an optional MQTT feed, and
 * turns their latest reports into status text. configure() stops the old senders and builds
 * everything anew; the senders then post reports to their Target, and changed() tells the window
 * to read the texts again. Live runs get handles to the destinations from liveSharing() and
 * liveMqtt(), while shareLogs() decodes saved logs into the same outbox. The refused-frame methods
 * open the outbox for themselves on each call and wake the senders after a change.
 */
#include "sharing.h"

#include "config/config_file.h"
#include "decoder/log_file_reader.h"
#include "mqtt/mqtt_messages.h"
#include "outbox/frame_destination.h"
#include "outbox/influx_destination.h"
#include "ui/jobs/native_text.h"

#include <algorithm>
#include <deque>

namespace veltra::ui {

namespace {

// How often the status line looks at the MQTT feed's counts.
constexpr int kMqttRefreshMs = 1000;

} // namespace

// The timer starts in configure(), once there is an MQTT feed to look at.
Sharing::Sharing(QObject* parent) : QObject(parent), m_mqttRefresh(new QTimer(this))
{
    connect(m_mqttRefresh, &QTimer::timeout, this, &Sharing::refreshMqtt);
}

// The background work refers to this object and its targets, so it is stopped before the members
// go.
Sharing::~Sharing()
{
    stop();
}

// Can be called again at any time to replace the settings. A destination whose settings fail adds
// a line to m_settingsProblems and does not keep the others from starting.
void Sharing::configure(const config::ConfigSettings& settings, const std::string& outboxPath)
{
    // Must come before the targets are cleared, because the running senders hold references to
    // them.
    stop();
    m_targets.clear();
    m_settingsProblems.clear();
    m_outboxPath = outboxPath;
    // The path and the options are set before the first startSender(), which hands both to the new
    // sender.
    m_senderOptions.keepSent = std::chrono::days(settings.outboxKeepDays);
    if (settings.shareOn) {
        share::ShareStation station{settings.shareUrl, settings.noradId, settings.callsign, settings.latitude,
                                    settings.longitude};
        const std::string problem = share::stationProblem(station);
        if (problem.empty())
            startSender(QStringLiteral("Shared"), QStringLiteral("frames"),
                        std::make_shared<share::FrameDestination>(std::move(station)));
        else
            m_settingsProblems << QStringLiteral("sharing off: ") + QString::fromStdString(problem);
    }
    if (!settings.influxUrl.empty()) {
        share::InfluxSettings influx{settings.influxUrl, settings.influxToken, settings.callsign};
        const std::string problem = share::influxProblem(influx);
        if (problem.empty())
            startSender(QStringLiteral("InfluxDB"), QStringLiteral("records"),
                        std::make_shared<share::InfluxDestination>(std::move(influx)));
        else
            m_settingsProblems << QStringLiteral("InfluxDB off: ") + QString::fromStdString(problem);
    } else if (!settings.influxToken.empty()) {
        // A token without a URL starts nothing but is reported; with neither set, InfluxDB is not
        // mentioned at all.
        m_settingsProblems << QStringLiteral("InfluxDB off: ") +
                                  QString::fromLatin1(share::kInfluxTokenAlone);
    }
    // Gives up this object's share of the old publisher. A live run that got it from liveMqtt()
    // still holds its own.
    m_mqtt.reset();
    m_mqttReport = {};
    m_mqttRefresh->stop();
    if (!settings.mqttUrl.empty()) {
        const share::MqttSettings mqtt{settings.mqttUrl, settings.mqttTopic, settings.callsign};
        const std::string problem = share::mqttProblem(mqtt);
        if (problem.empty()) {
            m_mqttTopic = share::mqttTopic(mqtt);
            // The broker is dereferenced without a check, here and below, which relies on
            // mqttProblem() having found nothing wrong with the URL.
            m_mqttShown = share::mqttBrokerOf(mqtt.url)->shown;
            const std::string status = m_mqttTopic + std::string(share::kStatusTopic);
            m_mqtt = std::make_shared<share::MqttPublisher>(*share::mqttBrokerOf(mqtt.url), status,
                                                            share::statusMessage("offline"));
            m_mqtt->setStatus(status, share::statusMessage("online", "disconnected"));
            // This first snapshot is what refreshMqtt() compares with, so the first tick signals
            // only a real difference.
            m_mqttReport = m_mqtt->report();
            m_mqttRefresh->start(kMqttRefreshMs);
        } else {
            m_settingsProblems << QStringLiteral("MQTT off: ") + QString::fromStdString(problem);
        }
    }
    emit changed();
}

// The feed is polled, and changed() goes out only when a count, the problem or the connection
// differs from the last look.
void Sharing::refreshMqtt()
{
    if (!m_mqtt)
        return;
    const share::MqttReport report = m_mqtt->report();
    const bool same = report.published == m_mqttReport.published && report.waiting == m_mqttReport.waiting &&
                      report.dropped == m_mqttReport.dropped && report.problem == m_mqttReport.problem &&
                      report.connected == m_mqttReport.connected;
    m_mqttReport = report;
    if (!same)
        emit changed();
}

std::optional<LiveMqtt> Sharing::liveMqtt(const LimitTable& limits) const
{
    if (!m_mqtt)
        return std::nullopt;
    // The run gets its own copy of the limits, so later changes to the caller's table do not reach
    // it. An empty table is passed as null.
    return LiveMqtt{m_mqtt, m_mqttTopic, limits.empty() ? nullptr : std::make_shared<const LimitTable>(limits)};
}

void Sharing::startSender(QString name, QString what, std::shared_ptr<const share::Destination> destination)
{
    // Each target is allocated on its own, so the references captured below stay valid when the
    // vector grows for the next destination.
    Target& target = *m_targets.emplace_back(std::make_unique<Target>());
    target.name = std::move(name);
    target.what = std::move(what);
    target.sender =
        std::make_shared<share::FrameSender>(m_outboxPath, std::move(destination), m_senderOptions);
    target.sending.start(
        [this, &target, sender = target.sender](const BackgroundWork<share::SenderReport>::Run& run) {
            // The sender reports from its background run. The report is copied into the posted
            // call, which alone writes to the target, so the texts are not built from a
            // half-written report.
            return sender->run(run.stopToken(), [this, &target, &run](const share::SenderReport& report) {
                run.post([this, &target, report] {
                    target.report = report;
                    emit changed();
                });
            });
        },
        [&target](std::optional<share::SenderReport> last) {
            // Only the final counts are taken over; the problem from the last posted report stays
            // on show.
            if (last)
                target.report.counts = last->counts;
        });
}

std::vector<LiveSharing> Sharing::liveSharing() const
{
    std::vector<LiveSharing> sharing;
    // The wake function shares ownership of the sender, so a run that outlasts a new configure()
    // can still call it.
    for (const auto& target : m_targets)
        sharing.push_back({m_outboxPath, target->sender->destination().key(),
                           [sender = target->sender] { sender->wake(); }});
    return sharing;
}

QString Sharing::statusText() const
{
    // Settings problems come first, then the senders in the order they were started, then MQTT.
    QStringList parts = m_settingsProblems;
    for (const auto& target : m_targets) {
        const share::OutboxCounts& counts = target->report.counts;
        parts << QStringLiteral("%1 %2 %3, %4 waiting, %5 refused")
                     .arg(target->name)
                     .arg(counts.sent)
                     .arg(target->what)
                     .arg(counts.waiting)
                     .arg(counts.refused);
    }
    if (m_mqtt)
        parts << QStringLiteral("MQTT %1 published, %2 waiting, %3 dropped")
                     .arg(m_mqttReport.published)
                     .arg(m_mqttReport.waiting)
                     .arg(m_mqttReport.dropped);
    return parts.join(QStringLiteral("; "));
}

QString Sharing::details() const
{
    QStringList lines;
    for (const auto& target : m_targets) {
        const share::SenderReport& report = target->report;
        // A problem hides the count: with 2 frames waiting and a problem reported, the line shows
        // the problem and not "sending".
        const QString state = !report.problem.empty() ? nativeText(report.problem)
                              : report.counts.waiting > 0 ? QStringLiteral("sending")
                                                          : QStringLiteral("all sent");
        // The three texts go in with one arg() call, so a "%2" inside an address is not taken for
        // a placeholder.
        lines << QStringLiteral("%1 (%2): %3")
                     .arg(target->name, nativeText(target->sender->destination().shown()), state);
    }
    if (m_mqtt) {
        const share::MqttReport& report = m_mqttReport;
        lines << QStringLiteral("MQTT (%1, %2): %3")
                     .arg(nativeText(m_mqttShown))
                     .arg(nativeText(m_mqttTopic))
                     .arg(report.connected ? QStringLiteral("connected") : nativeText(report.problem));
    }
    return lines.join(QLatin1Char('\n'));
}

// Also true when nothing is set up at all, with neither a sender nor an MQTT feed.
bool Sharing::hasTrouble() const
{
    return (!isOn() && !m_mqtt) || !m_settingsProblems.isEmpty() || refusedCount() > 0 ||
           (m_mqtt && (!m_mqttReport.connected || m_mqttReport.dropped > 0)) ||
           std::any_of(m_targets.begin(), m_targets.end(),
                       [](const auto& target) { return !target->report.problem.empty(); });
}

// Adds up the latest reports without opening the outbox, so it is as recent as those reports: 1
// and 2 refused give 3.
std::uint64_t Sharing::refusedCount() const
{
    std::uint64_t refused = 0;
    for (const auto& target : m_targets)
        refused += target->report.counts.refused;
    return refused;
}

// Does nothing, and sends no queued(), while no destination is on or an earlier queueing still
// runs.
void Sharing::shareLogs(const QList<QByteArray>& logs)
{
    if (!isOn() || m_queueing.isRunning())
        return;
    // The destinations and paths are copied before the work starts, so the background part uses no
    // member of this object.
    m_queueing.start(
        [destinations = liveSharing(), logs](const BackgroundWork<QString>::Run& run) -> QString {
            // Each sink refers to its queue and each queue to its outbox. Deques keep earlier
            // elements in place as they grow, and the order of declaration destroys the sinks
            // first and the outboxes last.
            std::deque<std::unique_ptr<share::Outbox>> outboxes;
            std::deque<share::OutboxQueue> queues;
            std::deque<share::ShareSink> sinks;
            FrameSink* sink = nullptr;
            for (const LiveSharing& destination : destinations) {
                std::string error;
                outboxes.push_back(share::Outbox::openDestination(destination.outboxPath, destination.destination, error));
                // One outbox that will not open ends the work before any log is read, so nothing
                // is queued for the others either.
                if (!outboxes.back())
                    return QStringLiteral("cannot share: ") + nativeText(error);
                // Links the sinks into a chain, each given the one before it. With two
                // destinations the decoder writes to the second, which has the first as its next.
                sink = &sinks.emplace_back(queues.emplace_back(*outboxes.back()), sink, 1000, destination.wake);
            }
            DecodeOptions options;
            options.stopToken = run.stopToken();
            int read = 0;
            for (const QByteArray& log : logs) {
                // The sink is not null here, because shareLogs() returns early without a
                // destination.
                const FileSummary summary = decodeLogFile(log.toStdString(), *sink, options);
                // Flushed before the stop is looked at, so frames decoded from a log cut short are
                // handed on too.
                for (share::ShareSink& each : sinks)
                    each.flush();
                if (summary.stopped)
                    break;
                // A log that could not be read is left out of the count but does not end the loop:
                // one failure among three logs reports 2.
                read += summary.readFailed ? 0 : 1;
            }
            // Each destination met the same frames; the first one's counts tell of them all.
            for (const share::ShareSink& each : sinks)
                if (!each.error().empty())
                    return QStringLiteral("cannot queue frames to share: ") + nativeText(each.error());
            const share::ShareCounts& counts = sinks.front().counts();
            // Frames the outbox already knew, whatever became of them: 40 sent, 3 waiting and 1
            // refused make 44 queued before.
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

// Returns null with the reason in error; on success error is left untouched.
std::unique_ptr<share::Outbox> Sharing::openOutbox(QString& error) const
{
    std::string why;
    std::unique_ptr<share::Outbox> outbox = share::Outbox::openForEveryServer(m_outboxPath, why);
    if (!outbox)
        error = nativeText(why);
    return outbox;
}

std::function<Sharing::RefusedPage(std::int64_t, std::size_t)> Sharing::refusedPages() const
{
    // Captures the path alone and opens an outbox for each call. If that fails, the page is empty
    // with a total of 0 and the reason in its error.
    return [path = m_outboxPath](std::int64_t afterId, std::size_t count) {
        RefusedPage page;
        const std::unique_ptr<share::Outbox> outbox = share::Outbox::openForEveryServer(path, page.error);
        if (!outbox)
            return page;
        page.frames = outbox->refused(count, afterId);
        const std::optional<share::OutboxCounts> counts = outbox->counts();
        // Without counts the total falls back to the size of this page.
        page.total = counts ? counts->refused : page.frames.size();
        // Read last, after both the frames and the counts have been asked for.
        page.error = outbox->error();
        return page;
    };
}

// The caller must pass an empty error and test it afterwards: text already in it ends the loop
// after the first page, and a failed read returns the ids gathered so far.
std::vector<std::int64_t> Sharing::refusedIds(QString& error) const
{
    const std::unique_ptr<share::Outbox> outbox = openOutbox(error);
    if (!outbox)
        return {};
    std::vector<std::int64_t> ids;
    // Reads on from the last id until a page comes back empty: 2300 refused frames take pages of
    // 1000, 1000 and 300, then an empty one.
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

// Changes the outbox only; the counts on show follow when the senders report again.
bool Sharing::changeRefused(const std::vector<std::int64_t>& ids, bool retry, QString& error)
{
    const std::unique_ptr<share::Outbox> outbox = openOutbox(error);
    if (!outbox)
        return false;
    if (!(retry ? outbox->retryRefused(ids) : outbox->dropRefused(ids))) {
        error = nativeText(outbox->error());
        return false;
    }
    // Each sender looks at once, and says what is left.
    for (const auto& target : m_targets)
        target->sender->wake();
    return true;
}

// Returns at once, so all the work can wind down side by side before stop() waits for each in
// turn.
void Sharing::requestStop()
{
    m_queueing.requestStop();
    for (const auto& target : m_targets)
        target->sending.requestStop();
}

// Covers the queueing and the senders; the MQTT feed and its timer go on until configure()
// replaces them.
void Sharing::stop(StopDeadline deadline)
{
    requestStop();
    m_queueing.stop(deadline);
    for (const auto& target : m_targets)
        target->sending.stop(deadline);
}

} // namespace veltra::ui
