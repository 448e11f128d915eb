#include "live_run.h"

#include "live/kiss_tcp_client.h"
#include "live/live_decoder.h"
#include "live/pass_recorder.h"
#include "output_policy.h"
#include "streaming_sink.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace veltra::exporter {

namespace {

void printLiveSummary(std::ostream& err, const std::string& server, const LiveCounts& counts)
{
    err << server << ": " << counts.records << " records, " << counts.timeFrames << " time frames, "
        << counts.skippedShort << " skipped as too short, " << counts.malformed << " malformed, " << counts.cutOff
        << " cut off, " << counts.tooLong << " too long, " << counts.otherCommands << " of other KISS commands\n";
}

// The recording that --record asks for, none without it; false after saying
// why the file cannot be made.
bool openRecording(const ExportArguments& arguments, std::optional<PassRecorder>& recorder, std::ostream& err)
{
    if (arguments.recordPath.empty())
        return true;
    recorder.emplace(arguments.recordPath);
    if (recorder->isOpen())
        return true;
    err << recorder->error() << '\n';
    return false;
}

// Tells the user how the link to @p server changed; with @p quiet, only that
// it could not be made.
void reportLinkEvent(const LinkEvent& event, const std::string& server, bool quiet, std::ostream& err)
{
    switch (event.kind) {
    case LinkEvent::Kind::Connected:
        if (!quiet)
            err << "connected to " << server << '\n' << std::flush;
        break;
    case LinkEvent::Kind::ConnectFailed:
        err << "cannot connect to " << server << ": " << event.reason << '\n';
        break;
    case LinkEvent::Kind::AttemptFailed:
        if (!quiet)
            err << "cannot connect to " << server << ": " << event.reason << "; trying again\n" << std::flush;
        break;
    case LinkEvent::Kind::Dropped:
        if (!quiet)
            err << "connection to " << server << " ended: " << event.reason << '\n' << std::flush;
        break;
    case LinkEvent::Kind::Retrying:
        if (!quiet && event.seconds == 1) // once a pause, as it ends
            err << "reconnecting to " << server << '\n' << std::flush;
        break;
    }
}

} // namespace

ExportStatus runLiveExport(const ExportArguments& arguments, const std::string& separator, std::ostream& out,
                           std::ostream& err, std::stop_token stop, LimitsRun& limits, ShareRun* sharing)
{
    const std::string server = arguments.server->text();
    std::optional<PassRecorder> recorder;
    if (!openRecording(arguments, recorder, err))
        return ExportStatus::Failed;
    // Nothing reaches standard output before a connection is made: a script
    // must not take a refused connection for an empty pass.
    CsvOutput csv(arguments, separator, out, true);
    StreamingSink sink(csv.writer(), std::nullopt,
                       csv.toStandardOutput() || limits.alarmsToStandardOutput() ? &out : nullptr, limits.watcher());
    sink.writeTimeColumns(arguments.timeColumns);
    LiveDecoder decoder(sharing ? sharing->sinkBefore(sink, true, limits.watch ? &limits.table : nullptr) : sink,
                        recorder ? &*recorder : nullptr);
    auto link = [sharing](std::string_view state) {
        if (sharing)
            sharing->setLink(state);
    };
    link("connecting");

    bool recordingReported = false;
    LinkOptions options;
    options.reconnect = arguments.reconnect;
    options.stopToken = stop;
    options.onBytes = [&](std::span<const std::uint8_t> bytes) {
        decoder.push(bytes);
        if (recorder && !recorder->error().empty() && !recordingReported) {
            err << recorder->error() << '\n' << std::flush;
            recordingReported = true;
        }
    };
    options.onEvent = [&](const LinkEvent& event) {
        switch (event.kind) {
        case LinkEvent::Kind::Connected:
            link("connected");
            csv.writeHeader();
            break;
        case LinkEvent::Kind::Dropped:
            link("disconnected");
            decoder.connectionEnded();
            break;
        case LinkEvent::Kind::Retrying:
            link("connecting");
            break;
        case LinkEvent::Kind::ConnectFailed:
        case LinkEvent::Kind::AttemptFailed:
            break;
        }
        reportLinkEvent(event, server, arguments.quiet, err);
    };
    const LinkEnd end = runKissLink(*arguments.server, options);
    if (recorder)
        recorder->removeIfEmpty(); // a pass never heard leaves no empty file
    if (end == LinkEnd::ConnectFailed) {
        csv.discard();
        return ExportStatus::Failed;
    }
    decoder.connectionEnded();
    link("disconnected");
    csv.writeHeader(); // stopped before any connection: the CSV still has its header
    if (!arguments.quiet)
        printLiveSummary(err, server, decoder.counts());

    // The records already printed are the user's: the CSV and the alarms go in
    // place even after a signal, which is how a live run is usually ended.
    sink.finishCsv();
    const bool written = csv.finish(sink.recordCount(), err);
    ExportStatus status =
        written && (!recorder || recorder->error().empty()) ? ExportStatus::Ok : ExportStatus::Failed;
    finishLimits(arguments, limits, err, status);
    if (sharing && !sharing->finish(stop, arguments.quiet, err) && status == ExportStatus::Ok)
        status = ExportStatus::Failed;
    return stop.stop_requested() ? ExportStatus::Stopped : status;
}

} // namespace veltra::exporter
