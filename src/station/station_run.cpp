#include "station_run.h"

#include "live/kiss_tcp_client.h"
#include "live/live_decoder.h"
#include "pipeline/share_run.h"
#include "metrics_server.h"
#include "sharing_watch.h"
#include "station_faults.h"
#include "station_metrics.h"
#include "station_passes.h"
#include "station_status.h"

#include <mutex>
#include <sstream>

namespace veltra::station {

namespace {

using Clock = std::chrono::steady_clock;

// Each line of @p text in the log.
void logLines(StationLog& log, LogPriority priority, const std::string& text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            log.write(priority, line);
}

// What sharing the settings ask for; none when they ask for nothing.
std::optional<ShareRequest> shareRequest(const StationSetup& setup)
{
    const config::ConfigSettings& config = setup.settings.config;
    ShareRequest request;
    request.mission = config.shareOn;
    request.given = {config.shareUrl, config.noradId, config.callsign, config.latitude, config.longitude};
    if (!config.influxUrl.empty())
        request.influx = share::InfluxSettings{config.influxUrl, config.influxToken, config.callsign};
    if (!config.mqttUrl.empty())
        request.mqtt = share::MqttSettings{config.mqttUrl, config.mqttTopic, config.callsign};
    if (!request.mission && !request.influx && !request.mqtt)
        return std::nullopt;
    request.names = {"SHARE_URL", "INFLUX_URL", "INFLUX_TOKEN", "MQTT_URL"};
    request.watched = true;
    request.timeoutSeconds = 10; // a stopping service has seconds, not minutes: what waits stays in the outbox
    request.configPath = setup.configPath;
    request.outboxPath = setup.outboxPath;
    return request;
}

// The metrics of the moment, kept by the run and read by the metrics server.
class SharedMetrics {
public:
    void set(const StationMetrics& metrics, std::optional<Clock::time_point> lastFrame)
    {
        const std::lock_guard lock(m_mutex);
        m_metrics = metrics;
        m_lastFrame = lastFrame;
    }
    std::string text() const
    {
        const std::lock_guard lock(m_mutex);
        StationMetrics metrics = m_metrics;
        if (m_lastFrame)
            metrics.secondsSinceLastFrame = std::chrono::duration<double>(Clock::now() - *m_lastFrame).count();
        return metricsText(metrics);
    }

private:
    mutable std::mutex m_mutex;
    StationMetrics m_metrics;
    std::optional<Clock::time_point> m_lastFrame;
};

// The recording's fault: on from the moment it stops or cannot begin, until
// a pass's recording takes frames again.
void watchRecording(const PassRecorder* recorder, StationFaults& faults)
{
    if (!recorder) // between passes: nothing new is known
        return;
    const std::string& problem = recorder->error();
    if (problem.empty()) {
        faults.clear("recording", "recording again: " + recorder->path());
        return;
    }
    // Its cause without the path: each new try of a full disk names another.
    const std::size_t reason = problem.rfind(": ");
    faults.raise("recording", reason == std::string::npos ? problem : problem.substr(reason + 2),
                 problem + "; the pass goes on unrecorded", problem);
}

// The metrics' server, when the settings ask for one, answering what
// @p shared holds; false after logging why it cannot listen.
bool serveMetrics(const StationSettings& settings, SharedMetrics& shared, StationLog& log,
                  std::optional<MetricsServer>& metricsServer)
{
    if (settings.metricsPort) {
        metricsServer.emplace(settings.metricsAddress, *settings.metricsPort, [&shared] { return shared.text(); });
        if (!metricsServer->error().empty()) {
            log.error(metricsServer->error());
            return false;
        }
        log.info("metrics on http://" + (settings.metricsAddress.find(':') != std::string::npos
                                               ? "[" + settings.metricsAddress + "]"
                                               : settings.metricsAddress) +
                 ":" + std::to_string(metricsServer->port()) + "/metrics");
    }
    return true;
}

// The sharing that the settings ask for, none when they ask for nothing;
// false after logging why it cannot start.
bool startSharing(const StationSetup& setup, StationLog& log, std::unique_ptr<ShareRun>& sharing)
{
    if (const std::optional<ShareRequest> request = shareRequest(setup)) {
        std::ostringstream said;
        bool usageError = false;
        sharing = ShareRun::start(*request, said, said, usageError);
        logLines(log, sharing ? LogPriority::Info : LogPriority::Error, said.str());
        if (!sharing)
            return false;
    }
    return true;
}

// What the link's calls do, and what the run keeps between them: how the
// link stands, the faults, the metrics, and when each was last told.
struct StationLoop {
    StationLoop(StationPasses& passes, LiveDecoder& decoder, ShareRun* sharing, SharedMetrics& shared,
                const ServiceNotifier& notifier, StationLog& log, const LimitTable* limits,
                const std::string& serverText)
        : passes(passes), decoder(decoder), sharing(sharing), shared(shared), notifier(notifier), log(log),
          limits(limits), serverText(serverText)
    {
    }

    StationPasses& passes;
    LiveDecoder& decoder;
    ShareRun* sharing;
    SharedMetrics& shared;
    const ServiceNotifier& notifier;
    StationLog& log;
    const LimitTable* limits;
    const std::string& serverText;

    std::string link = "Connecting to " + serverText;
    bool connected = false;
    bool ready = false;
    std::string lastAttemptFailure;
    std::string lastStatus;
    SharingWatch sharingWatch;
    StationFaults faults{log};
    StationMetrics metrics;
    const std::optional<std::chrono::microseconds> watchdog = notifier.watchdogInterval();
    Clock::time_point lastWatchdog = Clock::now();
    Clock::time_point lastStatusTime{};
    Clock::time_point lastSharingLook{};

    LinkOptions options(std::stop_token stop);
    void look(bool statusNow);
    void becomeReady();
    void onLinkEvent(const LinkEvent& event);
    void end(std::stop_token stop);
};

LinkOptions StationLoop::options(std::stop_token stop)
{
    LinkOptions options;
    options.reconnect = true;
    options.stopToken = stop;
    options.onBytes = [this](std::span<const std::uint8_t> bytes) {
        decoder.push(bytes);
        look(false);
    };
    options.onQuiet = [this] { look(false); };
    options.onEvent = [this](const LinkEvent& event) { onLinkEvent(event); };
    return options;
}

// After every read and every 100 ms of quiet: the pass's silence, the
// metrics, the status, the watchdog.
void StationLoop::look(bool statusNow)
{
    const Clock::time_point now = Clock::now();
    passes.tick();
    metrics.live = decoder.counts();
    metrics.connected = connected;
    metrics.passes = passes.passes();
    metrics.redValues = passes.redValues();
    metrics.yellowValues = passes.yellowValues();
    watchRecording(passes.recorder(), faults);
    metrics.recordingOk = !faults.isOn("recording");
    if (sharing && now - lastSharingLook >= std::chrono::seconds(1)) {
        lastSharingLook = now;
        std::optional<MqttProgress> mqtt;
        if (std::optional<share::MqttReport> report = sharing->mqttProgress())
            mqtt = MqttProgress{sharing->mqttShown(), std::move(*report)};
        sharingWatch.look(sharing->progress(), mqtt, now, faults, metrics);
    }
    shared.set(metrics, passes.lastFrame());
    if (statusNow || now - lastStatusTime >= std::chrono::seconds(1)) {
        const std::string status =
            statusLine({link, passes.passOfDay(), passes.passFrames(), passes.lastRecordTime(), passes.redNow(),
                        limits != nullptr, faults.shown()});
        if (status != lastStatus) {
            notifier.status(status);
            lastStatus = status;
        }
        lastStatusTime = now;
    }
    if (watchdog && now - lastWatchdog >= *watchdog) {
        notifier.watchdog();
        lastWatchdog = now;
    }
}

void StationLoop::becomeReady()
{
    if (!ready) {
        ready = true;
        notifier.ready();
    }
}

void StationLoop::onLinkEvent(const LinkEvent& event)
{
    switch (event.kind) {
    case LinkEvent::Kind::Connected:
        connected = true;
        link = "Connected to " + serverText;
        lastAttemptFailure.clear();
        log.info("connected to " + serverText);
        if (sharing)
            sharing->setLink("connected");
        break;
    case LinkEvent::Kind::ConnectFailed: // not met: the station always tries again
    case LinkEvent::Kind::AttemptFailed:
        link = "Cannot connect to " + serverText;
        // Once per cause: an outage of days would otherwise fill the journal.
        if (event.reason != lastAttemptFailure)
            log.warning("cannot connect to " + serverText + ": " + event.reason + "; trying again");
        lastAttemptFailure = event.reason;
        break;
    case LinkEvent::Kind::Dropped:
        connected = false;
        link = "Disconnected from " + serverText;
        decoder.connectionEnded();
        log.warning("disconnected from " + serverText + ": " + event.reason);
        if (sharing)
            sharing->setLink("disconnected");
        break;
    case LinkEvent::Kind::Retrying:
        link = "Disconnected from " + serverText + ", retrying in " + std::to_string(event.seconds) + " s";
        if (sharing)
            sharing->setLink("connecting");
        break;
    }
    becomeReady();
    look(true);
}

// Once the link has stopped: the pass ends, the sharing has its last
// seconds, and the log says what the run did.
void StationLoop::end(std::stop_token stop)
{
    decoder.connectionEnded();
    connected = false;
    passes.endPass();
    if (sharing) {
        sharing->setLink("disconnected");
        std::ostringstream said;
        const bool all = sharing->finish(stop, false, said);
        logLines(log, all ? LogPriority::Info : LogPriority::Warning, said.str());
    }
    const LiveCounts& counts = decoder.counts();
    log.info("stopped: " + std::to_string(counts.records) + " records, " + std::to_string(counts.frames()) +
             " frames, " + std::to_string(passes.passes()) + (passes.passes() == 1 ? " pass" : " passes"));
}

} // namespace

StationEnd runStation(const StationSetup& setup, const TextLocale& locale, StationLog& log,
                      const ServiceNotifier& notifier, std::stop_token stop)
{
    const StationSettings& settings = setup.settings;
    const ServerAddress server = *parseServerAddress(settings.config.kissServer);
    const std::string serverText = server.text();

    SharedMetrics shared;
    std::optional<MetricsServer> metricsServer;
    if (!serveMetrics(settings, shared, log, metricsServer))
        return StationEnd::Failed;
    std::unique_ptr<ShareRun> sharing;
    if (!startSharing(setup, log, sharing))
        return StationEnd::Failed;
    if (setup.limits)
        log.info("judging against the limits of " + setup.limitsPath);

    const LimitTable* limits = setup.limits ? &*setup.limits : nullptr;
    StationPasses passes(
        {setup.recordFolder, settings.passGap, settings.keepDays, limits, &locale, setup.stateFolder}, log);
    FrameSink& sink = sharing ? sharing->sinkBefore(passes, true, limits) : passes;
    LiveDecoder decoder(sink);
    decoder.setBeforeFrame([&] { decoder.setRecorder(passes.beforeFrame()); });

    StationLoop loop(passes, decoder, sharing.get(), shared, notifier, log, limits, serverText);
    const LinkOptions options = loop.options(stop);
    if (sharing)
        sharing->setLink("connecting");
    loop.look(true);
    runKissLink(server, options);
    loop.becomeReady();  // stopped before the first attempt ended
    notifier.stopping(); // within 100 ms of the signal, and the last word
    loop.end(stop);
    return StationEnd::Stopped;
}

} // namespace veltra::station
