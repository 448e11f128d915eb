/*
 * Turns progress reports into faults and metrics by comparing them with what the last look saw.
 * look() rebuilds both metric lists, then checks each destination's sender, outbox, writer and
 * refusals, and last the MQTT broker. Many of the counts are running totals, so a rise since the
 * last look is the event; Flow keeps them by destination, and the m_mqtt members do so for the
 * broker. Fault names begin with the label and the destination and may end in a suffix for their
 * kind, so that several can be on for one destination at once.
 */
#include "sharing_watch.h"

#include <string_view>

namespace veltra::station {

namespace {

// Counts what the outbox had already as taken too: 5 queued and 2 already sent make 7. A writer
// that meets only known frames therefore still shows progress and does not look stalled.
std::uint64_t total(const share::QueueResult& result)
{
    return result.queued + result.alreadySent + result.alreadyWaiting + result.alreadyRefused;
}

// Why the outbox takes nothing, in plain words where SQLite's are known. They
// are the cause too: SQLite says "database is locked" with the file's path or
// without, as the write or the opening failed.
std::string plainReason(const std::string& problem)
{
    static constexpr struct {
        std::string_view sqlite;
        std::string_view plain;
    } kReasons[] = {
        {"database is locked", "it is locked by another program"},
        {"database or disk is full", "the disk is full"},
        {"readonly database", "it is read-only"},
        {"unable to open database file", "it cannot be opened"},
        {"disk I/O error", "the disk failed"},
    };
    // The search is for a part of the text, so a path around SQLite's words does not matter. An
    // unknown problem comes back unchanged, which watchWriter() recognises by comparing the two.
    for (const auto& reason : kReasons)
        if (problem.find(reason.sqlite) != std::string::npos)
            return std::string(reason.plain);
    return problem;
}

// What is given up for want of memory, @p givenUp all told, while @p waiting
// still wait in it: a fault from the first one given up until memory is
// empty again. @p seen and @p before keep the counts of the last look and of
// the fault's beginning.
void watchGivenUp(StationFaults& faults, const std::string& who, const std::string& label,
                  const std::string& what, std::uint64_t givenUp, std::uint64_t waiting, std::uint64_t& seen,
                  std::uint64_t& before)
{
    const std::string name = who + " given up";
    const bool rose = givenUp > seen;
    // The fault counts from the total just before it began, so this must come before seen is
    // overwritten. With 10 given up earlier and 14 now, before becomes 10 and the fault shows 4;
    // at 17 in the next look it shows 7.
    if (rose && !faults.isOn(name))
        before = seen;
    seen = givenUp;
    const std::string count = std::to_string(givenUp - before) + " " + what;
    // A rise raises the fault even when nothing waits any more. Without a rise, a fault that is on
    // stays on while something waits, and ends at the first look that finds memory empty.
    if (rose || (faults.isOn(name) && waiting > 0))
        faults.raise(name, "given up",
                     who + ": memory is full: " + what + " are given up, never to be sent, until " +
                         "what waits in it is taken",
                     label + ": " + count + " given up");
    else
        faults.clear(name,
                     who + ": " + count + " given up in all, never to be sent; nothing waits in memory now");
}

} // namespace

void SharingWatch::look(const std::vector<ShareProgress>& progress, const std::optional<MqttProgress>& mqtt,
                        Clock::time_point now, StationFaults& faults, StationMetrics& metrics)
{
    if (!m_start)
        m_start = now;
    metrics.outbox.clear();
    metrics.destinations.clear();
    for (const ShareProgress& destination : progress) {
        const std::string who = destination.label + " to " + destination.shown;
        const share::SenderReport& report = destination.report;
        OutboxMetrics outbox{destination.label + " " + destination.shown, report.counts.waiting,
                             report.counts.refused};
        DestinationMetrics sending{outbox.destination, report.problem.empty()};
        if (!report.problem.empty())
            faults.raise(who, report.problem,
                         who + ": " + report.problem + "; " + std::to_string(report.counts.waiting) +
                             " waiting",
                         destination.label + ": " + report.problem);
        else
            faults.clear(who, who + ": sending again");
        Flow& flow = m_flows[who];
        // Two moves between looks give one line, whose count covers both: a lost total going from
        // 3 to 10 is told as 7.
        if (report.outboxMoves > flow.moves)
            faults.once(who + ": the outbox was deleted or replaced: " +
                        std::to_string(report.lostWithOutbox - flow.lost) + " " + destination.what +
                        " that waited in it are lost with it; what comes now goes to the new one");
        flow.moves = report.outboxMoves;
        flow.lost = report.lostWithOutbox;
        // A destination without a writer's report keeps the defaults in its metrics: writable,
        // nothing in memory and nothing given up.
        if (destination.written)
            watchWriter(destination, now, faults, flow, outbox, sending);
        watchRefusals(destination, faults, flow);
        metrics.outbox.push_back(std::move(outbox));
        metrics.destinations.push_back(std::move(sending));
    }
    if (mqtt)
        watchMqtt(*mqtt, now, faults, metrics);
}

void SharingWatch::watchWriter(const ShareProgress& progress, Clock::time_point now, StationFaults& faults,
                               Flow& flow, OutboxMetrics& outbox, DestinationMetrics& destination)
{
    const share::OutboxWriterReport& written = *progress.written;
    const std::string who = progress.label + " to " + progress.shown;
    const std::string& what = progress.what;
    const std::uint64_t taken = total(written.queued);
    // The stall clock restarts when nothing waits in memory or the total has changed. If the total
    // last moved at second 10 and is the same at second 13 with frames waiting, the 3 s are no
    // longer below kStalled and the outbox counts as not writable.
    if (written.inMemory == 0 || taken != flow.taken)
        flow.moved = now;
    flow.taken = taken;
    outbox.inMemory = written.inMemory;
    destination.givenUp = written.givenUp;
    outbox.writable = written.problem.empty() && now - flow.moved < kStalled;

    const std::string name = who + " outbox";
    if (outbox.writable) {
        faults.clear(name, who + ": the outbox takes " + what + " again");
    } else {
        const std::string plain = written.problem.empty() ? std::string() : plainReason(written.problem);
        // No problem text means a stall, told by its length. An unknown problem is shown as it is,
        // and a known one in plain words with SQLite's own text in parentheses.
        const std::string why = written.problem.empty()
                                    ? "it has taken none for " + std::to_string(kStalled.count()) + " s"
                                : plain == written.problem ? plain
                                                           : plain + " (" + written.problem + ")";
        const std::string inMemory = std::to_string(written.inMemory);
        // The cause holds no count, so a growing number in memory updates the status line without
        // another warning. A stall that later gets a named problem changes its cause and is logged
        // again.
        faults.raise(name, plain.empty() ? "taking none" : plain,
                     who + ": the outbox takes no " + what + ": " + why + "; " + inMemory + " wait in memory",
                     progress.label + ": the outbox takes no " + what +
                         (plain.empty() ? "" : " (" + plain + ")") + ", " + inMemory + " in memory");
    }
    watchGivenUp(faults, who, progress.label, what, written.givenUp, written.inMemory, flow.givenUp,
                 flow.givenUpBefore);
}

void SharingWatch::watchRefusals(const ShareProgress& progress, StationFaults& faults, Flow& flow)
{
    // The run's own counts: the outbox's may shrink as sent frames are
    // forgotten, or start anew with a new file.
    const std::uint64_t refused = progress.report.refusedByRun;
    const std::uint64_t sent = progress.report.sentByRun;
    const std::string who = progress.label + " to " + progress.shown;
    const std::string count = std::to_string(refused) + " " + progress.what;
    // A new refusal outweighs frames sent in the same look: refused going from 2 to 3 while sent
    // goes from 10 to 12 raises the fault. When neither count moves, the fault stays as it is,
    // since an idle server has not shown that it takes anything.
    if (refused > flow.refused)
        faults.raise(who + " refused", "refused",
                     who + ": the server refused " + count +
                         ", set aside in the outbox (veltra-export --refused lists them)",
                     progress.label + ": " + count + " refused");
    else if (sent > flow.sent)
        faults.clear(who + " refused", who + ": the server takes " + progress.what + " again; " + count +
                                           " refused since the start");
    flow.refused = refused;
    flow.sent = sent;
}

void SharingWatch::watchMqtt(const MqttProgress& mqtt, Clock::time_point now, StationFaults& faults,
                             StationMetrics& metrics)
{
    const std::string who = "mqtt to " + mqtt.shown;
    const share::MqttReport& report = mqtt.report;
    // Stays true after the first connection, so a later loss is a fault at once, with no time
    // allowed for connecting.
    m_mqttConnected = m_mqttConnected || report.connected;
    metrics.destinations.push_back({"mqtt " + mqtt.shown, report.connected, report.dropped});
    // The first connection takes a moment, which is no fault.
    const bool connecting = !m_mqttConnected && now - *m_start < kFirstConnection;
    if (report.connected)
        faults.clear(who, who + ": publishing again");
    else if (!connecting)
        faults.raise(who, report.problem,
                     who + ": " + report.problem + "; " + std::to_string(report.waiting) + " waiting",
                     "mqtt: " + report.problem);
    watchGivenUp(faults, who, "mqtt", "messages", report.dropped, report.waiting, m_mqttDropped,
                 m_mqttDroppedBefore);
}

} // namespace veltra::station
