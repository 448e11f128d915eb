#pragma once

// The exporter's sharing: the settings from conf.ini and the options, the
// frames of a run queued in the outbox for each destination (the mission,
// InfluxDB), and a sender per destination working through it while the run
// goes on and, at its end, until the outbox is empty or time is up.

#include "decoder/frame_sink.h"
#include "mqtt/mqtt_feed.h"
#include "outbox/frame_sender.h"
#include "outbox/influx_destination.h"
#include "outbox/outbox_writer.h"
#include "outbox/share_sink.h"

#include <memory>
#include <mutex>
#include <optional>
#include <deque>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace veltra {

/// What --share and --influx ask for.
struct ShareRequest {
    bool mission = false;      ///< --share: the frames go to the mission's submit server
    share::ShareStation given; ///< the options given; an empty one comes from conf.ini
    /// --influx: the records go to InfluxDB; an empty token or callsign comes from conf.ini.
    std::optional<share::InfluxSettings> influx;
    /// --mqtt: the records go to an MQTT broker; an empty topic or callsign comes from conf.ini.
    std::optional<share::MqttSettings> mqtt;
    /// How messages name where the URLs and the token came from: the
    /// options, or the keys of --secrets FILE.
    struct Names {
        const char* shareUrl = "--share-url";
        const char* influxUrl = "--influx";
        const char* influxToken = "--influx-token";
        const char* mqttUrl = "--mqtt";
    } names;
    bool dryRun = false;
    /// The senders say how they stand as it changes, for progress(): a
    /// station's metrics and log.
    bool watched = false;
    int timeoutSeconds = 60;   ///< how long the end of a run waits for the outbox to empty
    std::string configPath;    ///< conf.ini, set by the program
    std::string outboxPath;    ///< set by the program
};

/// --refused: what becomes of the frames that servers refused.
struct RefusedRequest {
    enum class Action { List, Retry, Drop };
    Action action = Action::List;
    std::string url;        ///< --share-url: that server's frames only; empty: every server's
    std::string outboxPath; ///< set by the program
};

/// Lists the refused frames on @p out, a line each (server, reception time, a
/// short digest, status, the answer's first line, parted by tabs), or queues
/// them again, or drops them; false after saying why on @p err when the outbox
/// cannot be read or changed.
bool handleRefused(const RefusedRequest& request, std::ostream& out, std::ostream& err);

/// How a destination of the outbox stands, as its sender last said.
struct ShareProgress {
    std::string label; ///< "shared", "influx"
    std::string shown; ///< where it sends, nothing secret
    std::string what;  ///< what it counts: "frames", "records"
    share::SenderReport report;
    /// A live run's: what the outbox has not taken yet, and why.
    std::optional<share::OutboxWriterReport> written;
};

class ShareRun {
public:
    /// Checks the settings, opens the outbox and starts a sender per
    /// destination; nothing, after saying why on @p err, when the settings
    /// are incomplete or wrong (@p usageError set) or the outbox cannot be opened.
    static std::unique_ptr<ShareRun> start(const ShareRequest& request, std::ostream& out, std::ostream& err,
                                           bool& usageError);
    ~ShareRun();
    ShareRun(const ShareRun&) = delete;
    ShareRun& operator=(const ShareRun&) = delete;

    /// The sink that shares the frames decoded into it and hands everything on
    /// to @p next. With @p eachFrame (a live pass, a stream) each frame is
    /// queued as it comes, on a thread of its own that the decoding never
    /// waits for; else a thousand at a time. The MQTT feed gives each record
    /// its levels and alarms against @p limits, if any.
    FrameSink& sinkBefore(FrameSink& next, bool eachFrame, const LimitTable* limits = nullptr);
    /// How the link of a live run stands, for the MQTT status.
    void setLink(std::string_view link);
    /// Queues what the sinks hold back; after each file.
    void flush();
    /// From any thread, in a watched run: each outbox destination's last
    /// report, and the MQTT feed's when there is one.
    std::vector<ShareProgress> progress() const;
    std::optional<share::MqttReport> mqttProgress() const;
    /// Where the MQTT feed publishes, nothing secret; empty without one.
    std::string mqttShown() const;
    /// Waits for the outbox to empty, at most the request's timeout or until
    /// @p stop, stops the senders and says how it went; false when frames of
    /// the run were refused, wait still, or could not be queued.
    bool finish(std::stop_token stop, bool quiet, std::ostream& err);

private:
    /// One destination's part of the run.
    struct Target {
        std::shared_ptr<const share::Destination> destination;
        const char* label;  ///< how the summary names it: "shared", "influx"
        const char* what;   ///< what it counts: "frames", "records"
        const char* option; ///< the option that sends what waits: "--share"
        std::unique_ptr<share::Outbox> outbox; ///< none for a dry run
        std::unique_ptr<share::FrameQueue> queue;
        std::unique_ptr<share::FrameSender> sender;
        std::unique_ptr<share::OutboxWriter> writer; ///< a live pass's queue; it wakes the sender until it is gone
        std::optional<share::ShareSink> sink;
        share::OutboxCounts before;
        share::SenderReport lastReport;
        std::unique_ptr<std::mutex> reportMutex = std::make_unique<std::mutex>();
        share::SenderReport latest; ///< of a watched run, under reportMutex
        std::jthread sending;
    };

    explicit ShareRun(const ShareRequest& request) : m_request(request) {}
    bool addTarget(std::shared_ptr<const share::Destination> destination, const char* label, const char* what,
                   const char* option, std::ostream& out, std::ostream& err);
    /// Says how it went for @p target once its sender is done.
    bool finish(Target& target, bool quiet, std::ostream& err);

    ShareRequest m_request;
    share::SenderOptions m_senderOptions; ///< OUTBOX_KEEP_DAYS from the settings
    std::deque<Target> m_targets;
    // The live feed on MQTT, when asked for.
    std::optional<share::MqttSettings> m_mqttSettings;
    std::unique_ptr<share::MqttPublisher> m_publisher; ///< none in a dry run
    std::unique_ptr<share::PrintingMessages> m_printer; ///< a dry run's
    std::optional<share::MqttFeed> m_mqtt;
    bool finishMqtt(std::stop_token stop, std::chrono::steady_clock::time_point deadline, bool quiet, std::ostream& err);
};

} // namespace veltra
