/*
 * Turns a sharing request into running destinations, feeds them decoded frames through a chain of
 * sinks and sums up at the end how each one fared. start() merges the options with conf.ini, and
 * addTarget() gives each destination its queue and, outside a dry run, an outbox and a sender
 * thread; the MQTT feed stands beside them without an outbox. sinkBefore() builds the chain and so
 * comes after start(), before there is anything to flush. finish() flushes, waits, joins the
 * senders and only then reads their last reports. handleRefused() needs no ShareRun: it works on
 * the refused frames of an outbox by itself.
 */
#include "share_run.h"

#include "config/config_file.h"
#include "decoder/time_frame.h"
#include "mqtt/mqtt_messages.h"
#include "outbox/frame_destination.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace veltra {

namespace {

// The station of the options, each missing one taken from conf.ini, with the
// names by which the user gave them.
share::ShareStation mergedStation(const ShareRequest& request, std::ostream& err, share::StationKeyNames& names)
{
    // Of the reads of conf.ini here, this one alone asks for its problem. The problem is printed
    // and the merge goes on with the settings that came back.
    std::string problem;
    const config::ConfigSettings config = config::readConfigFile(request.configPath, {}, &problem);
    if (!problem.empty())
        err << problem << '\n';
    using share::ShareStation;
    using share::StationKeyNames;
    using config::ConfigSettings;
    // A row ties a station value to the name it is reported under and to the setting that can fill
    // it, so that value and name switch together.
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
    // The URL may have come from a secrets file, so its name is the request's and not the option's
    // fixed one.
    names.url = request.names.shareUrl;
    for (const Field& field : kFields) {
        // With a callsign given and no latitude, the callsign keeps its value and option name,
        // while the latitude takes conf.ini's value and key name. The name changes even if
        // conf.ini has nothing either, so a complaint then points at the key.
        if ((station.*field.value).empty()) {
            station.*field.value = config.*field.inConfig;
            names.*field.name = share::kConfigKeyNames.*field.name;
        }
    }
    return station;
}

std::string firstLine(const std::string& text)
{
    // Without a line break find_first_of gives npos, and substr then returns the whole text; "bad
    // frame\r\nretry" gives "bad frame".
    return text.substr(0, text.find_first_of("\r\n"));
}

// The most pages of free space given back as a run ends: what the senders
// leave free, a few MB, in a moment.
constexpr std::size_t kSpaceAtTheEnd = 4096;

// Counts read from the file at the outbox's path, whichever it is by now.
std::optional<share::OutboxCounts> liveCounts(share::Outbox& outbox)
{
    // The outbox can be replaced while a run goes on, and counts from the old file would describe
    // frames that are no longer at the path. No value means that the file could not be reopened or
    // that counts() gave none.
    if (outbox.hasMoved() && !outbox.reopen())
        return std::nullopt;
    return outbox.counts();
}

} // namespace

bool handleRefused(const RefusedRequest& request, std::ostream& out, std::ostream& err)
{
    std::error_code missing;
    // Looked at before opening, so that a missing outbox is a plain answer and a success rather
    // than a failure to open. The overload with an error code does not throw.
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
    if (!outbox->notice().empty())
        err << outbox->notice() << '\n';
    // A page at a time: the answers of thousands of refusals need not all be in memory.
    constexpr std::size_t kPage = 1000;
    std::uint64_t count = 0;
    // Paging goes by the last id seen, not by a row offset: Retry and Drop take frames out of the
    // refused ones between two pages, and an offset would skip as many as were taken. 2500
    // refusals come as 1000, 1000 and 500, and a fourth, empty page ends the loop.
    std::int64_t after = 0;
    for (;;) {
        const std::vector<share::RefusedFrame> page = outbox->refused(kPage, after);
        // Asked before the page is tested for being empty, since a failed read must not pass for
        // the end of the list.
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
            // The answer is cut at its first line break before it is escaped, which keeps each
            // frame to one row.
            out << frame.server << '\t' << isoUtcMilliseconds(frame.frame.receivedMs) << '\t'
                << share::shortDigest(frame.frame.bytes) << "\tHTTP "
                << frame.httpStatus << '\t' << share::escapedAnswer(firstLine(frame.answer)) << '\n';
        }
        // Each page is changed before the next is read. A failure here ends the work without
        // putting back what earlier pages already queued again or dropped.
        const bool done = request.action == RefusedRequest::Action::Retry  ? outbox->retryRefused(ids)
                          : request.action == RefusedRequest::Action::Drop ? outbox->dropRefused(ids)
                                                                           : true;
        if (!done) {
            err << "cannot change the refused frames: " << outbox->error() << '\n';
            return false;
        }
    }
    // The totals go to err, so that out carries nothing but the rows of the list.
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
    // Cleared first: a null result with this still false means that an outbox could not be opened,
    // not that the settings were wrong.
    usageError = false;
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<ShareRun> run(new ShareRun(request));
    // Set before the first addTarget(), which hands these options to the sender it builds.
    run->m_senderOptions.keepSent =
        std::chrono::days(config::readConfigFile(request.configPath, {}).outboxKeepDays);
    if (request.mission) {
        share::StationKeyNames names{};
        share::ShareStation station = mergedStation(request, err, names);
        if (const std::string problem = share::stationProblem(station, names); !problem.empty()) {
            err << "cannot share: " << problem << '\n';
            usageError = true;
            return nullptr;
        }
        // Target keeps the label, the noun and the option as bare pointers, so they have to be
        // string literals or live as long as the run.
        if (!run->addTarget(std::make_shared<share::FrameDestination>(std::move(station)), "shared", "frames",
                            "--share", out, err))
            return nullptr;
    }
    if (request.influx) {
        share::InfluxSettings settings = *request.influx;
        // Noted before conf.ini fills the gaps; afterwards a given value could not be told from a
        // filled one, and the names below depend on it.
        const bool callsignGiven = !settings.callsign.empty();
        const bool tokenGiven = !settings.token.empty();
        if (!tokenGiven || !callsignGiven) {
            const config::ConfigSettings config = config::readConfigFile(request.configPath, {});
            // conf.ini's token is for its own server: a URL that holds a
            // user and password of its own goes without it.
            if (!tokenGiven &&
                !share::credentialsOf(settings.url).value_or(share::UrlCredentials{}).hasLogin())
                settings.token = config.influxToken;
            if (!callsignGiven)
                settings.callsign = config.callsign;
        }
        // Each value is named after its source: with a token given and no callsign, a complaint
        // names the token as the request does and the callsign by its conf.ini key.
        const share::InfluxKeyNames names{
            request.names.influxUrl,
            callsignGiven ? share::kInfluxOptionNames.callsign : share::kInfluxConfigKeyNames.callsign,
            tokenGiven ? request.names.influxToken : share::kInfluxConfigKeyNames.token};
        if (const std::string problem = share::influxProblem(settings, names); !problem.empty()) {
            err << "cannot send to InfluxDB: " << problem << '\n';
            usageError = true;
            return nullptr;
        }
        if (!run->addTarget(std::make_shared<share::InfluxDestination>(std::move(settings)), "influx", "records",
                            "--influx", out, err))
            return nullptr;
    }
    if (request.mqtt) {
        share::MqttSettings settings = *request.mqtt;
        const bool topicGiven = !settings.topic.empty();
        const bool callsignGiven = !settings.callsign.empty();
        const config::ConfigSettings config = config::readConfigFile(request.configPath, {});
        if (!topicGiven)
            settings.topic = config.mqttTopic;
        if (!callsignGiven)
            settings.callsign = config.callsign;
        if (const std::string problem = share::mqttProblem(settings, request.names.mqttUrl,
                                                           topicGiven ? "--mqtt-topic" : "MQTT_TOPIC",
                                                           callsignGiven ? "--callsign" : "CALLSIGN");
            !problem.empty()) {
            err << "cannot publish on MQTT: " << problem << '\n';
            usageError = true;
            return nullptr;
        }
        const std::string topic = share::mqttTopic(settings);
        // The broker is dereferenced unchecked here and again in mqttShown(), so mqttBrokerOf()
        // must give one for whatever URL mqttProblem() lets through.
        if (request.dryRun)
            run->m_printer = std::make_unique<share::PrintingMessages>(out);
        else
            run->m_publisher = std::make_unique<share::MqttPublisher>(
                *share::mqttBrokerOf(settings.url), topic + std::string(share::kStatusTopic),
                share::statusMessage("offline"));
        // Set once the printer or the publisher exists: sinkBefore() takes these settings as the
        // sign of a feed and then relies on one of the two being there.
        run->m_mqttSettings = settings;
    }
    return run;
}

bool ShareRun::addTarget(std::shared_ptr<const share::Destination> destination, const char* label, const char* what,
                         const char* option, std::ostream& out, std::ostream& err)
{
    // The sender thread and its reporter keep the address of this target or of its members. A
    // deque leaves its elements in place when another is appended at the end; a vector could move
    // them.
    Target& target = m_targets.emplace_back();
    target.destination = std::move(destination);
    target.label = label;
    target.what = what;
    target.option = option;
    // A dry run's target has no outbox, sender or thread, only the printing queue, so whatever
    // touches those must check dryRun or the pointer first.
    if (m_request.dryRun) {
        target.queue = std::make_unique<share::PrintingQueue>(*target.destination, out);
        return true;
    }
    std::string error;
    target.outbox = share::Outbox::openDestination(m_request.outboxPath, target.destination->key(), error);
    if (!target.outbox) {
        err << "cannot share: " << error << '\n';
        return false;
    }
    if (!target.outbox->notice().empty())
        err << target.outbox->notice() << '\n';
    // Taken before the sender starts, so that refusals during the run show up as a difference in
    // finish().
    target.before = target.outbox->counts().value_or(share::OutboxCounts{});
    target.queue = std::make_unique<share::OutboxQueue>(*target.outbox);
    // The sender is given the path and not the Outbox opened above, which stays with the queue and
    // the counts on this side.
    target.sender =
        std::make_unique<share::FrameSender>(m_request.outboxPath, target.destination, m_senderOptions);
    // Stays empty unless the run is watched. The copy is made under the mutex because progress()
    // may read it from another thread at the same moment.
    share::FrameSender::Reporter reporter;
    if (m_request.watched)
        reporter = [&target](const share::SenderReport& report) {
            const std::lock_guard lock(*target.reportMutex);
            target.latest = report;
        };
    // Started last, once everything it uses is in place. lastReport is written only when run()
    // returns, so it may be read only after the join. As the last member of Target, the thread is
    // also destroyed first, and joined by that, before the sender it runs on goes.
    target.sending = std::jthread([sender = target.sender.get(), last = &target.lastReport,
                                   reporter = std::move(reporter)](std::stop_token stop) {
        *last = sender->run(stop, reporter);
    });
    return true;
}

ShareRun::~ShareRun()
{
    // The sinks go while the queues and writers they were built on still exist. Left to the order
    // of the members, each thread would be joined before its target's sink is gone.
    for (Target& target : m_targets)
        target.sink.reset();
    // All are asked to stop before the first is joined, which happens as m_targets is destroyed;
    // so they wind down side by side and not one after another.
    for (Target& target : m_targets)
        target.sending.request_stop();
}

// The chain is built from its end. With the mission, InfluxDB and MQTT all asked for, a frame
// passes the InfluxDB sink, the mission's, the MQTT feed and then next; with none of them the
// caller gets next itself back.
FrameSink& ShareRun::sinkBefore(FrameSink& next, bool eachFrame, const LimitTable* limits)
{
    // Each destination's sink hands on to the one before it in the chain.
    FrameSink* chain = &next;
    if (m_mqttSettings) {
        share::MessageSink& messages = m_publisher ? static_cast<share::MessageSink&>(*m_publisher) : *m_printer;
        chain = &m_mqtt.emplace(messages, share::mqttTopic(*m_mqttSettings), limits, chain, eachFrame);
    }
    for (Target& target : m_targets) {
        // Holds a bare pointer to the sender, which is null in a dry run. The writer and the sink
        // that keep this call are declared after the sender in Target and so are destroyed before
        // it.
        auto wake = [sender = target.sender.get()] {
            if (sender)
                sender->wake();
        };
        // In a live run the sink passes single frames to the writer, and the waking goes to the
        // writer too, because handing a frame over does not yet put it in the outbox. Otherwise
        // the sink queues directly and wakes the sender itself.
        if (eachFrame && !m_request.dryRun) {
            target.writer = std::make_unique<share::OutboxWriter>(m_request.outboxPath, target.destination->key(), wake);
            target.sink.emplace(*target.writer, chain, 1);
        } else {
            target.sink.emplace(*target.queue, chain, eachFrame ? 1 : 1000, wake);
        }
        chain = &*target.sink;
    }
    return *chain;
}

void ShareRun::setLink(std::string_view link)
{
    // The feed exists only after sinkBefore(); a link state told earlier is dropped.
    if (m_mqtt)
        m_mqtt->setLink(link);
}

void ShareRun::flush()
{
    for (Target& target : m_targets)
        if (target.sink)
            target.sink->flush();
}

std::vector<ShareProgress> ShareRun::progress() const
{
    std::vector<ShareProgress> all;
    for (const Target& target : m_targets) {
        // Locked target by target, so the reports of two destinations need not be of the same
        // instant. In a run that is not watched, latest keeps its initial value.
        const std::lock_guard lock(*target.reportMutex);
        all.push_back({target.label, target.destination->shown(), target.what, target.latest,
                       target.writer ? std::optional(target.writer->report()) : std::nullopt});
    }
    return all;
}

std::string ShareRun::mqttShown() const
{
    return m_mqttSettings ? share::mqttBrokerOf(m_mqttSettings->url)->shown : std::string();
}

std::optional<share::MqttReport> ShareRun::mqttProgress() const
{
    if (!m_publisher)
        return std::nullopt;
    return m_publisher->report();
}

bool ShareRun::finish(std::stop_token stop, bool quiet, std::ostream& err)
{
    // The sinks may still hold part of a batch: of 2300 frames queued by the thousand, the last
    // 300 reach the outbox only here. Waiting first could find it empty too early.
    flush();
    // One deadline serves the writers, the outboxes and MQTT in turn: with 60 seconds, 50 spent on
    // the outboxes leave 10 for the messages.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_request.timeoutSeconds);
    if (!m_request.dryRun) {
        // Waits for every outbox to empty, a few times a second, until time is
        // up or a signal; a destination that takes nothing is not waited for.
        for (Target& target : m_targets) {
            // Only a live run has writers. They are waited for before the outboxes are looked at,
            // as hasWaiting() cannot tell of frames still in memory.
            if (!target.writer)
                continue;
            // After a signal the frames still in memory are worth a moment,
            // within the time the signal leaves the run: they are the pass's last.
            if (stop.stop_requested())
                target.writer->waitUntilWritten(
                    {}, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(300)));
            else
                target.writer->waitUntilWritten(stop, deadline);
        }
        // An outbox that cannot say whether frames wait counts as one where they do, so a passing
        // read error does not end the wait early. A halted sender is left out, since its frames
        // would hold the run until the deadline.
        auto anyWaits = [this] {
            return std::any_of(m_targets.begin(), m_targets.end(), [](Target& target) {
                if (target.outbox->hasMoved())
                    target.outbox->reopen();
                return !target.sender->halted() && target.outbox->hasWaiting().value_or(true);
            });
        };
        // Nobody notifies this condition: it is a sleep of 100 ms that a stop request cuts short,
        // which a plain sleep would not allow.
        std::mutex mutex;
        std::condition_variable_any never;
        while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline && anyWaits()) {
            std::unique_lock lock(mutex);
            never.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
        }
        // The stop goes to every sender before the first join, so that they finish together. After
        // the joins each lastReport is final, and the senders no longer work in the files whose
        // space is given back.
        for (Target& target : m_targets)
            target.sending.request_stop();
        for (Target& target : m_targets)
            target.sending.join();
        // What the senders left free of a backfill's space, in the file and
        // its journal, goes back to the disk before the program ends.
        for (Target& target : m_targets)
            if (target.outbox->giveSpaceBack(kSpaceAtTheEnd))
                target.outbox->truncateJournal();
    }
    bool ok = true;
    // The call stands left of the && so that each target gets its summary even after an earlier
    // one failed; finishMqtt() below is placed likewise.
    for (Target& target : m_targets)
        ok = finish(target, quiet, err) && ok;
    return finishMqtt(stop, deadline, quiet, err) && ok;
}

bool ShareRun::finishMqtt(std::stop_token stop, std::chrono::steady_clock::time_point deadline, bool quiet,
                          std::ostream& err)
{
    if (m_printer) {
        if (!quiet)
            err << "mqtt: " << m_printer->printed() << " messages printed, none published\n";
        return true;
    }
    if (!m_publisher)
        return true;
    if (m_mqtt)
        m_mqtt->publishStatus(); // the last frame's time, whenever it came
    // The report is taken after this returns, so that it counts what was published during the
    // wait.
    m_publisher->finish(stop, deadline, share::statusMessage("offline"));
    const share::MqttReport report = m_publisher->report();
    const std::string shown = mqttShown();
    // 120 published, 3 waiting and 0 dropped is a failure, and its line is printed even in a quiet
    // run.
    const bool all = report.waiting + report.dropped == 0;
    if (!quiet || !all)
        err << "mqtt: " << report.published << " messages published to " << shown << ", " << report.waiting
            << " waiting, " << report.dropped << " dropped"
            << (all || report.problem.empty() ? std::string() : " (" + report.problem + ")") << '\n';
    if (!all)
        err << "mqtt: the messages not published are lost; the records are in the logs and the recordings\n";
    return all;
}

bool ShareRun::finish(Target& target, bool quiet, std::ostream& err)
{
    share::ShareCounts counts = target.sink ? target.sink->counts() : share::ShareCounts{};
    std::string queueProblem = target.sink ? target.sink->error() : std::string();
    // With a writer the sink knows only what it handed over, so the writer's counts and problem
    // take the place of the sink's. What it gave up or still holds adds to the frames not queued:
    // 1 from the sink, 2 given up and 4 in memory make 7.
    if (target.writer) {
        const share::OutboxWriterReport written = target.writer->report();
        counts.queue = written.queued;
        counts.notQueued += written.givenUp + written.inMemory;
        queueProblem = written.problem;
    }
    if (!queueProblem.empty())
        err << "cannot queue " << target.what << " to share: " << queueProblem << '\n';
    // Has to return before the lines below, which use the outbox that a dry run lacks.
    if (m_request.dryRun) {
        if (!quiet)
            err << target.label << ": " << counts.queue.queued << " " << target.what << " printed, none sent; "
                << counts.withoutTime << " without a reception time, not shared\n";
        return true;
    }

    const share::OutboxCounts now = liveCounts(*target.outbox).value_or(share::OutboxCounts{});
    const share::OutboxCounts& before = target.before;
    // The counts are unsigned, and a replaced outbox can hold fewer refusals than at the start: 5
    // before and 7 now give 2, while 5 before and 0 now give 0 instead of wrapping round to a huge
    // number.
    const std::uint64_t refusedNow = now.refused > before.refused ? now.refused - before.refused : 0;
    const share::SenderReport& sent = target.lastReport;
    if (!quiet) {
        // What this run did, then what the outbox holds: its sent frames are those it still remembers.
        err << target.label << ": this run: " << counts.queue.queued << " " << target.what << " queued, "
            << counts.queue.alreadySent + counts.queue.alreadyWaiting + counts.queue.alreadyRefused
            << " queued before, " << counts.withoutTime << " without a reception time, not shared";
        if (counts.tooLong > 0)
            err << ", " << counts.tooLong << " too long to share";
        err << "; " << sent.sentByRun << " sent, " << sent.refusedByRun << " refused\n";
        err << target.label << ": outbox: " << now.sent << " sent, " << now.waiting << " waiting, "
            << now.refused << " refused\n";
    }
    if (sent.outboxMoves > 0)
        err << target.label << ": the outbox " << m_request.outboxPath
            << " was deleted or replaced during the run; " << sent.lostWithOutbox << " " << target.what
            << " that waited in it are lost, the file now there was used\n";
    if (target.lastReport.halted)
        err << target.label << ": " << target.lastReport.problem << '\n';
    if (now.waiting > 0) {
        err << now.waiting << " " << target.what << " still wait in " << m_request.outboxPath;
        // The problem of a halted sender already has a line of its own above and is not repeated
        // here.
        if (!target.lastReport.problem.empty() && !target.lastReport.halted)
            err << " (" << target.lastReport.problem << ")";
        err << "; the next run with " << target.option << " sends them\n";
    }
    if (counts.notQueued > 0)
        err << counts.notQueued << " " << target.what << " could not be queued and are not shared; share the logs (or "
            << "the pass's recording) again with " << target.option << " once the outbox can be written\n";
    // alreadyRefused counts frames that this run met again after an earlier refusal; they are
    // worth naming even when no new refusal came.
    if (refusedNow + counts.queue.alreadyRefused > 0) {
        constexpr std::size_t kNamed = 10;
        for (const share::RefusedFrame& frame : target.outbox->refused(kNamed))
            err << "refused: frame " << share::shortDigest(frame.frame.bytes) << " of "
                << isoUtcMilliseconds(frame.frame.receivedMs) << ": HTTP " << frame.httpStatus << ": "
                << share::escapedAnswer(frame.answer.substr(0, 200)) << '\n';
        // The list and this total cover all refusals the outbox holds, not just this run's: with
        // 14, ten are named and "4 more" follow.
        if (now.refused > kNamed)
            err << "and " << now.refused - kNamed << " more refused\n";
    }
    // Frames without a reception time or too long to share are reported but do not make the run
    // fail.
    return now.waiting == 0 && refusedNow == 0 && counts.queue.alreadyRefused == 0 && counts.notQueued == 0;
}

} // namespace veltra
