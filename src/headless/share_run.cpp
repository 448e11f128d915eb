/*
 * Queues a run's frames in an outbox on disk while a background thread sends them, and also lists,
 * requeues or drops the frames a server refused. start() settles the station, opens the outbox and
 * launches the sender; sinkBefore() then puts the queueing step in front of another sink, and
 * finish() flushes, waits within one time limit, stops the sender and reports. A dry run prints
 * the requests instead and has neither outbox nor sender, so code shared by both modes must allow
 * for their absence. The outbox's counts at the start are kept so that finish() can tell this
 * run's refusals from earlier ones.
 */
#include "share_run.h"

#include "config/config_file.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace veltra {

namespace {

// The station of the options, each missing one taken from conf.ini, with the
// names by which the user gave them.
share::ShareStation mergedStation(const ShareRequest& request, std::ostream& err, share::StationKeyNames& names)
{
    // A problem with the config file is only printed: the options alone may still make a full
    // station, and start() checks the result.
    std::string problem;
    const settings::ConfigSettings config = settings::readConfigFile(request.configPath, {}, &problem);
    if (!problem.empty())
        err << problem << '\n';
    using share::ShareStation;
    using share::StationKeyNames;
    using settings::ConfigSettings;
    // Each row ties one value to its name and its config counterpart through member pointers, so a
    // new station field needs just one more row here.
    struct Field {
        std::string ShareStation::*value;
        const char* StationKeyNames::*name;
        std::string ConfigSettings::*inConfig;
    };
    static constexpr Field kFields[] = {
        {&ShareStation::url, &StationKeyNames::url, &ConfigSettings::shareUrl},
        {&ShareStation::noradId, &StationKeyNames::noradId, &ConfigSettings::noradId},
        {&ShareStation::callsign, &StationKeyNames::callsign, &ConfigSettings::callsign},
        {&ShareStation::latitude, &StationKeyNames::latitude, &ConfigSettings::latitude},
        {&ShareStation::longitude, &StationKeyNames::longitude, &ConfigSettings::longitude},
    };
    ShareStation station = request.given;
    names = share::kOptionNames;
    for (const Field& field : kFields) {
        // The name changes along with the value, even if the config has nothing either, so a
        // complaint about a missing value names the config key.
        if ((station.*field.value).empty()) {
            station.*field.value = config.*field.inConfig;
            names.*field.name = share::kConfigKeyNames.*field.name;
        }
    }
    return station;
}

std::string firstLine(const std::string& text)
{
    // Without a line break find_first_of() gives npos, and substr() then keeps the whole text.
    return text.substr(0, text.find_first_of("\r\n"));
}

} // namespace

bool handleRefused(const RefusedRequest& request, std::ostream& out, std::ostream& err)
{
    std::error_code missing;
    // No outbox means nothing was ever refused, which counts as success for every action.
    if (!std::filesystem::exists(request.outboxPath, missing)) {
        err << "no frame was refused: there is no outbox at " << request.outboxPath << '\n';
        return true;
    }
    std::string error;
    const std::unique_ptr<share::Outbox> outbox = request.url.empty()
                                                      ? share::Outbox::openForEveryServer(request.outboxPath, error)
                                                      : share::Outbox::open(request.outboxPath, request.url, error);
    if (!outbox) {
        err << "cannot read the refused frames: " << error << '\n';
        return false;
    }
    // A page at a time: the answers of thousands of refusals need not all be in memory.
    constexpr std::size_t kPage = 1000;
    std::uint64_t count = 0;
    std::int64_t after = 0;
    // Pages go on from the last id seen, not from an offset, because retrying or dropping takes
    // frames out of the refused set and an offset would then skip some. With 2500 refusals the
    // pages hold 1000, 1000 and 500, and a fourth, empty one ends the loop.
    for (;;) {
        const std::vector<share::RefusedFrame> page = outbox->refused(kPage, after);
        // Checked before the empty page, or a failed read would pass for the end of the list.
        if (!outbox->error().empty()) {
            err << "cannot read the refused frames: " << outbox->error() << '\n';
            return false;
        }
        if (page.empty())
            break;
        after = page.back().id;
        count += page.size();
        std::vector<std::int64_t> ids;
        for (const share::RefusedFrame& frame : page) {
            ids.push_back(frame.id);
            if (request.action != RefusedRequest::Action::List)
                continue;
            out << frame.server << '\t' << share::isoTimestamp(frame.frame.receivedMs) << '\t'
                << share::shortDigest(frame.frame.bytes) << "\tHTTP "
                << frame.httpStatus << '\t' << share::escapedAnswer(firstLine(frame.answer)) << '\n';
        }
        // Each page is changed by its own call, so when a later page fails the earlier ones stay
        // changed. Listing changes nothing and always goes on.
        const bool done = request.action == RefusedRequest::Action::Retry  ? outbox->retryRefused(ids)
                          : request.action == RefusedRequest::Action::Drop ? outbox->dropRefused(ids)
                                                                           : true;
        if (!done) {
            err << "cannot change the refused frames: " << outbox->error() << '\n';
            return false;
        }
    }
    // The totals go to the error stream, so the output holds nothing but the tab-separated rows.
    switch (request.action) {
    case RefusedRequest::Action::List: err << count << " frames refused\n"; break;
    case RefusedRequest::Action::Retry:
        err << count << " refused frames queued again; the next run with --share sends them\n";
        break;
    case RefusedRequest::Action::Drop: err << count << " refused frames dropped\n"; break;
    }
    return true;
}

std::unique_ptr<ShareRun> ShareRun::start(const ShareRequest& request, std::ostream& out, std::ostream& err,
                                          bool& usageError)
{
    // Both kinds of failure return null; this flag is true only when the station given is at
    // fault, not when the outbox can't be opened.
    usageError = false;
    share::StationKeyNames names{};
    share::ShareStation station = mergedStation(request, err, names);
    if (const std::string problem = share::stationProblem(station, names); !problem.empty()) {
        err << "cannot share: " << problem << '\n';
        usageError = true;
        return nullptr;
    }
    std::unique_ptr<ShareRun> run(new ShareRun(request, std::move(station), out));
    if (request.dryRun)
        return run;
    std::string error;
    run->m_outbox = share::Outbox::open(request.outboxPath, run->m_station.url, error);
    if (!run->m_outbox) {
        err << "cannot share: " << error << '\n';
        return nullptr;
    }
    // Taken before the sender starts, or refusals it gets right away would be counted as old ones.
    run->m_before = run->m_outbox->counts().value_or(share::OutboxCounts{});
    run->m_queue = std::make_unique<share::OutboxQueue>(*run->m_outbox);
    run->m_sender = std::make_unique<share::FrameSender>(request.outboxPath, run->m_station);
    // The thread holds plain pointers into the run, which stay good when the unique_ptr moves
    // because the run itself is on the heap. It writes the last report only once run() returns, so
    // that field may be read only after a join.
    run->m_sending = std::jthread([sender = run->m_sender.get(), last = &run->m_lastReport](std::stop_token stop) {
        *last = sender->run(stop);
    });
    return run;
}

ShareRun::ShareRun(const ShareRequest& request, share::ShareStation station, std::ostream& out)
    : m_request(request), m_station(std::move(station))
{
    if (request.dryRun)
        m_queue = std::make_unique<share::PrintingQueue>(m_station, out);
}

ShareRun::~ShareRun()
{
    // The sink goes first because it refers to the queue or the writer. The thread is then joined
    // here, before any member it uses is destroyed; after finish() or in a dry run it isn't
    // joinable.
    m_sink.reset();
    if (m_sending.joinable()) {
        m_sending.request_stop();
        m_sending.join();
    }
}

FrameSink& ShareRun::sinkBefore(FrameSink& next, bool eachFrame)
{
    // Does nothing in a dry run, where there is no sender to wake.
    auto wake = [this] {
        if (m_sender)
            m_sender->wake();
    };
    // With a writer, the wake call goes to it and not to the sink, as a frame handed over may
    // still be in memory and not yet in the outbox. The sink returned refers to the next one,
    // which must outlive it, and stays valid until this is called again or the run ends.
    if (eachFrame && !m_request.dryRun) {
        m_writer = std::make_unique<share::OutboxWriter>(m_request.outboxPath, m_station.url, wake);
        m_sink.emplace(*m_writer, &next, 1);
    } else {
        m_sink.emplace(*m_queue, &next, eachFrame ? 1 : 1000, wake);
    }
    return *m_sink;
}

void ShareRun::flush()
{
    if (m_sink)
        m_sink->flush();
}

bool ShareRun::finish(std::stop_token stop, bool quiet, std::ostream& err)
{
    flush();
    // One deadline covers both waits below: with a timeout of 30 seconds, 10 spent on the writer
    // leave 20 for the outbox to empty.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_request.timeoutSeconds);
    share::ShareCounts counts = m_sink ? m_sink->counts() : share::ShareCounts{};
    std::string queueProblem = m_sink ? m_sink->error() : std::string();
    if (m_writer) {
        // After a signal the frames still in memory are worth a moment, within
        // the time the signal leaves the run: they are the pass's last.
        if (stop.stop_requested())
            m_writer->waitUntilWritten({}, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(300)));
        else
            m_writer->waitUntilWritten(stop, deadline);
        const share::OutboxWriterReport written = m_writer->report();
        // The sink only knows what it handed to the writer, so the writer's figures replace its
        // own. Frames given up or still in memory count as not queued: 2 and 3 of them add 5.
        counts.queue = written.queued;
        counts.notQueued += written.givenUp + written.inMemory;
        queueProblem = written.problem;
    }
    if (!queueProblem.empty())
        err << "cannot queue frames to share: " << queueProblem << '\n';
    // Must return before the code below, which uses the outbox and the thread that a dry run
    // lacks.
    if (m_request.dryRun) {
        if (!quiet)
            err << counts.queue.queued << " requests printed, none sent; " << counts.withoutTime
                << " frames without a reception time, not shared\n";
        return true;
    }

    // Waits for the outbox to empty, a few times a second, until time is up or a signal.
    share::OutboxCounts now = m_outbox->counts().value_or(share::OutboxCounts{});
    std::mutex mutex;
    // Nobody notifies this and its predicate is always false: it serves as a sleep of 100 ms that
    // a stop request cuts short.
    std::condition_variable_any never;
    while (now.waiting > 0 && !stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
        std::unique_lock lock(mutex);
        never.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
        // If the counts can't be read, the previous ones stand, so a failed read isn't taken for
        // an empty outbox.
        now = m_outbox->counts().value_or(now);
    }
    m_sending.request_stop();
    // Only after the join are the sender's last report and the final counts settled.
    m_sending.join();
    now = m_outbox->counts().value_or(now);

    // The counts are unsigned, so a drop must not wrap: from 5 to 7 gives 2, from 5 to 3 gives 0.
    const std::uint64_t refusedNow = now.refused > m_before.refused ? now.refused - m_before.refused : 0;
    if (!quiet) {
        err << "shared: " << counts.queue.queued << " frames queued, "
            << counts.queue.alreadySent + counts.queue.alreadyWaiting + counts.queue.alreadyRefused
            << " queued before, " << counts.withoutTime << " without a reception time, not shared";
        if (counts.tooLong > 0)
            err << ", " << counts.tooLong << " too long to share";
        err << "; outbox: " << now.sent << " sent, " << now.waiting << " waiting, " << now.refused << " refused\n";
    }
    if (now.waiting > 0) {
        err << now.waiting << " frames still wait in " << m_request.outboxPath;
        if (!m_lastReport.problem.empty())
            err << " (" << m_lastReport.problem << ")";
        err << "; the next run with --share sends them\n";
    }
    if (counts.notQueued > 0)
        err << counts.notQueued << " frames could not be queued and are not shared; share the logs (or the "
            << "pass's recording) again with --share once the outbox can be written\n";
    if (refusedNow + counts.queue.alreadyRefused > 0) {
        constexpr std::size_t kNamed = 10;
        // Names refused frames of the outbox as a whole, which may include some from before this
        // run; with 14 refused, 10 are named and 4 more are mentioned.
        for (const share::RefusedFrame& frame : m_outbox->refused(kNamed))
            err << "refused: frame " << share::shortDigest(frame.frame.bytes) << " of "
                << share::isoTimestamp(frame.frame.receivedMs) << ": HTTP "
                << frame.httpStatus << ": " << share::escapedAnswer(frame.answer.substr(0, 200)) << '\n';
        if (now.refused > kNamed)
            err << "and " << now.refused - kNamed << " more refused\n";
    }
    // Older refusals don't fail the run unless one of its own frames was among them.
    return now.waiting == 0 && refusedNow == 0 && counts.queue.alreadyRefused == 0 && counts.notQueued == 0;
}

} // namespace veltra
