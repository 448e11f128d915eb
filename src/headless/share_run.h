#pragma once

// The exporter's sharing: the settings from conf.ini and the options, the
// frames of a run queued in the outbox, and a sender working through it while
// the run goes on and, at its end, until the outbox is empty or time is up.

#include "decoder/frame_sink.h"
#include "share/frame_sender.h"
#include "share/outbox_writer.h"
#include "share/share_sink.h"

#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>

namespace veltra {

/// What --share asks for.
struct ShareRequest {
    share::ShareStation given; ///< the options given; an empty one comes from conf.ini
    bool dryRun = false;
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

class ShareRun {
public:
    /// Checks the settings, opens the outbox and starts the sender; nothing,
    /// after saying why on @p err, when the station's settings are incomplete
    /// or wrong (@p usageError set) or the outbox cannot be opened.
    static std::unique_ptr<ShareRun> start(const ShareRequest& request, std::ostream& out, std::ostream& err,
                                           bool& usageError);
    ~ShareRun();
    ShareRun(const ShareRun&) = delete;
    ShareRun& operator=(const ShareRun&) = delete;

    /// The sink that shares the frames decoded into it and hands everything on
    /// to @p next. With @p eachFrame (a live pass, a stream) each frame is
    /// queued as it comes, on a thread of its own that the decoding never
    /// waits for; else a thousand at a time.
    FrameSink& sinkBefore(FrameSink& next, bool eachFrame);
    /// Queues what the sink holds back; after each file.
    void flush();
    /// Waits for the outbox to empty, at most the request's timeout or until
    /// @p stop, stops the sender and says how it went; false when frames of
    /// the run were refused, wait still, or could not be queued.
    bool finish(std::stop_token stop, bool quiet, std::ostream& err);

private:
    ShareRun(const ShareRequest& request, share::ShareStation station, std::ostream& out);

    ShareRequest m_request;
    share::ShareStation m_station;
    std::unique_ptr<share::Outbox> m_outbox; ///< none for a dry run
    std::unique_ptr<share::FrameQueue> m_queue;
    std::unique_ptr<share::FrameSender> m_sender;
    std::unique_ptr<share::OutboxWriter> m_writer; ///< a live pass's queue; it wakes the sender until it is gone
    std::optional<share::ShareSink> m_sink;
    share::OutboxCounts m_before;
    share::SenderReport m_lastReport;
    std::jthread m_sending;
};

} // namespace veltra
