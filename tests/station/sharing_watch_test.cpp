// What a station says of its sharing while it runs: each fault once when it
// begins, once when its cause changes and once when it ends, never at each
// retry; the status line while it lasts; the metrics of each destination.

#include "station/sharing_watch.h"

#include <gtest/gtest.h>

#include <sstream>

namespace veltra::station {
namespace {

using namespace std::chrono_literals;

// The name and the address mission() reports, joined by " to ", which is how a log line begins for
// that destination. It must stay in step with mission(), or no expected line of the sharing tests
// matches.
constexpr const char* kWho = "shared to http://127.0.0.1:9/submit";

// A watch that looks once a second, and what it said.
struct Watched {
    // The clock moves only here, after the look, so the first look falls at 0 s, the second at 1 s
    // and the fourth at 3 s. Tests that wait for a fault to last count their rows by this.
    void look(const std::vector<ShareProgress>& progress, const std::optional<MqttProgress>& mqtt = {})
    {
        watch.look(progress, mqtt, now, faults, metrics);
        now += 1s;
    }
    // The lines said since the last call.
    std::vector<std::string> said()
    {
        // The log is one growing text. Only what lies beyond the mark is cut into lines, then the
        // mark moves to the end, so a call whose result is dropped serves to skip lines a test
        // does not care about.
        std::vector<std::string> lines;
        std::istringstream text(out.str().substr(read));
        read = out.str().size();
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    // Members are made in the order they are declared: the log takes the stream and the faults
    // take the log, so these three must keep their order.
    std::ostringstream out;
    std::size_t read = 0;
    // Made without its second argument, the log writes priorities, which is why the expected lines
    // begin with <4> for a fault and <6> for its end.
    StationLog log{out};
    StationFaults faults{log};
    SharingWatch watch;
    StationMetrics metrics;
    // A made-up time that starts at the clock's zero, so no test has to sleep or depends on how
    // fast it runs.
    SharingWatch::Clock::time_point now{};
};

// The mission's destination of a live run, as its sender and its writer report.
ShareProgress mission(std::string problem, share::OutboxWriterReport written = {},
                      share::OutboxCounts counts = {4, 4, 0})
{
    // The third value is the word for what is sent, and it comes back in the lines as "takes no
    // frames" or "3 frames". The sender's report starts empty and is filled below, while the
    // writer's is passed on as given.
    ShareProgress progress{"shared", "http://127.0.0.1:9/submit", "frames", {}, written};
    // With the default counts a sending fault ends in "4 waiting", which the first test expects in
    // each of its fault lines.
    progress.report.counts = counts;
    progress.report.problem = std::move(problem);
    return progress;
}

// Two numbers tell the watch whether the outbox moves: how many frames it has taken so far, and
// how many still wait in memory. A problem is given only when the writer knows why it fails.
share::OutboxWriterReport writer(std::uint64_t queued, std::uint64_t inMemory, std::string problem = {},
                                 std::uint64_t givenUp = 0)
{
    share::OutboxWriterReport report;
    report.queued.queued = queued;
    report.inMemory = inMemory;
    report.problem = std::move(problem);
    report.givenUp = givenUp;
    return report;
}

// The rows run on one station, so each depends on those before it. Two texts of the same cause may
// differ in more than their digits: "with 0 bytes received" and "with 12 out of 40 bytes received"
// are both one timeout, said once, while the change from a failed connection to a timeout and then
// to HTTP 503 is said each time.
TEST(SharingWatch, ADestinationThatCannotBeReachedIsSaidOncePerCauseNotAtEachRetry)
{
    Watched station;
    const struct {
        const char* problem;
        std::vector<std::string> said;
    } looks[] = {
        {"Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
         {std::string("<4>") + kWho +
          ": Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server; "
          "4 waiting"}},
        {"Failed to connect to 127.0.0.1 port 9 after 1003 ms: Couldn't connect to server", {}},
        {"Operation timed out after 30001 milliseconds with 0 bytes received",
         {std::string("<4>") + kWho +
          ": Operation timed out after 30001 milliseconds with 0 bytes received; 4 waiting"}},
        {"Operation timed out after 30000 milliseconds with 12 out of 40 bytes received", {}},
        {"HTTP 503: busy", {std::string("<4>") + kWho + ": HTTP 503: busy; 4 waiting"}},
        {"HTTP 503: busy", {}},
        {"", {std::string("<6>") + kWho + ": sending again"}},
        {"", {}},
    };
    // A row is one retry, a second after the last. An empty problem means the sending works: the
    // first such row ends the fault with one line and the second says nothing.
    for (const auto& look : looks) {
        SCOPED_TRACE(look.problem);
        station.look({mission(look.problem)});
        EXPECT_EQ(station.said(), look.said);
        ASSERT_EQ(station.metrics.destinations.size(), 1u);
        // The metric follows the report at each look, even where the log keeps silent.
        EXPECT_EQ(station.metrics.destinations[0].up, *look.problem == '\0');
        // The status line carries the newest text, not the one that was logged. At the second look
        // it reads "after 1003 ms" though the log said only "after 0 ms".
        EXPECT_EQ(station.faults.shown(),
                  *look.problem == '\0' ? std::vector<std::string>{}
                                        : std::vector<std::string>{"shared: " + std::string(look.problem)});
    }
}

// The count of frames taken stays at 10 while memory fills: 40 at 1 s, 60 at 2 s and 70 at 3 s.
// Only at 3 s is it a fault, counted from the first look, when memory was empty. Then a known
// reason changes the cause and is said anew, while the same reason with a path before it is not.
// At 140 taken and none in memory the fault ends.
TEST(SharingWatch, AnOutboxThatTakesNothingIsSaidWithinSecondsThenWhyThenWhenItTakesAgain)
{
    Watched station;
    const struct {
        share::OutboxWriterReport written;
        std::vector<std::string> said;
        bool writable;
    } looks[] = {
        {writer(10, 0), {}, true},
        {writer(10, 40), {}, true}, // written in a moment, as a rule
        {writer(10, 60), {}, true},
        {writer(10, 70),
         {std::string("<4>") + kWho +
          ": the outbox takes no frames: it has taken none for 3 s; 70 wait in memory"},
         false},
        {writer(10, 100, "database is locked"),
         {std::string("<4>") + kWho +
          ": the outbox takes no frames: it is locked by another program (database is locked); 100 wait in "
          "memory"},
         false},
        {writer(10, 130, "/var/lib/veltra-station/outbox.sqlite: database is locked"), {}, false},
        {writer(140, 0), {std::string("<6>") + kWho + ": the outbox takes frames again"}, true},
        {writer(150, 0), {}, true},
    };
    // The metric turns unwritable at the same look as the fault is said, not at the first look
    // that finds frames in memory.
    for (const auto& look : looks) {
        SCOPED_TRACE(look.written.inMemory);
        station.look({mission("", look.written)});
        EXPECT_EQ(station.said(), look.said);
        ASSERT_EQ(station.metrics.outbox.size(), 1u);
        EXPECT_EQ(station.metrics.outbox[0].writable, look.writable);
        EXPECT_EQ(station.metrics.outbox[0].inMemory, look.written.inMemory);
    }

    // The database's own words are put in plain ones, found within a longer text: "cannot queue
    // frames: database or disk is full" gives "the disk is full". The log shows both.
    const struct {
        const char* sqlite;
        const char* plain;
    } reasons[] = {
        {"cannot queue frames: database or disk is full", "the disk is full"},
        {"attempt to write a readonly database", "it is read-only"},
        {"cannot open /x/outbox.sqlite: unable to open database file", "it cannot be opened"},
    };
    // With a problem reported, a single frame in memory is enough to say the fault at once,
    // without the three seconds a silent outbox is given.
    for (const auto& reason : reasons) {
        station.look({mission("", writer(150, 1, reason.sqlite))});
        EXPECT_EQ(station.said(), std::vector<std::string>{std::string("<4>") + kWho +
                                                           ": the outbox takes no frames: " + reason.plain +
                                                           " (" + reason.sqlite + "); 1 wait in memory"});
        // The status line is shorter than the log: it holds the plain reason and the number in
        // memory, without the database's words.
        EXPECT_EQ(station.faults.shown(),
                  std::vector<std::string>{std::string("shared: the outbox takes no frames (") +
                                           reason.plain + "), 1 in memory"});
        // One more frame taken and an empty memory end the fault, so the next reason begins a new
        // one and is not a mere change of cause. The line that says so is read and dropped.
        station.look({mission("", writer(151, 0))});
        station.said();
    }
}

// The fault begins when the count of frames given up rises, here from 0 to 5, and ends only when
// memory is empty. A count that stands still at 50 does not end it while 20000 frames still wait.
TEST(SharingWatch, WhatIsGivenUpForWantOfMemoryIsSaidWhenItBeginsAndCountedWhenMemoryEmpties)
{
    Watched station;
    // This look begins the outbox's own fault with nothing given up yet. Its line is dropped, so
    // that the table below sees only what the giving up adds.
    station.look({mission("", writer(0, 20000, "database is locked"))});
    station.said();
    const struct {
        share::OutboxWriterReport written;
        std::vector<std::string> said;
    } looks[] = {
        {writer(0, 20000, "database is locked", 5),
         {std::string("<4>") + kWho +
          ": memory is full: frames are given up, never to be sent, until what waits in it is taken"}},
        {writer(0, 20000, "database is locked", 50), {}},
        {writer(0, 20000, "database is locked", 50), {}}, // between passes: memory is still full
        {writer(20000, 0, "", 50),
         {std::string("<6>") + kWho + ": the outbox takes frames again",
          std::string("<6>") + kWho +
              ": 50 frames given up in all, never to be sent; nothing waits in memory now"}},
    };
    // The last row ends two faults at one look, and their order is fixed: first the outbox takes
    // frames again, then the total of 50 is told.
    for (const auto& look : looks) {
        station.look({mission("", look.written)});
        EXPECT_EQ(station.said(), look.said);
        // The metric holds the running total of the writer, so it rises from 5 to 50 and stays
        // there after the fault has ended.
        EXPECT_EQ(station.metrics.destinations[0].givenUp, look.written.givenUp);
    }
    // The outbox fails again with the total still at 50, which is no new loss. The next look
    // brings 60, and the status line shows 60 - 50 = 10.
    station.look({mission("", writer(20000, 20000, "database is locked", 50))});
    station.look({mission("", writer(20000, 20000, "database is locked", 60))});
    EXPECT_EQ(station.faults.shown(),
              (std::vector<std::string>{"shared: the outbox takes no frames (it is locked by "
                                        "another program), 20000 in memory",
                                        "shared: 10 frames given up"}))
        << "counted anew each time";
}

// The 2 refusals found at the start say nothing, as this run had none. At 3 of its own a line is
// written, and at 5 none, for the fault already lasts. The run's first frame sent, 0 to 1, ends it
// and the line gives the 5 in all. The outbox's total falls from 100 to 20 at that look without
// any effect.
TEST(SharingWatch, RefusalsOfThisRunAreSaidAtOnceAndTheirEndWhenTheServerTakesAgain)
{
    Watched station;
    // The outbox's counts hold earlier runs' refusals and shrink as sent
    // frames are forgotten: only the run's own are counted.
    ShareProgress progress = mission("", {}, {100, 0, 2});
    const struct {
        std::uint64_t sentByRun;
        std::uint64_t refusedByRun;
        share::OutboxCounts counts;
        std::vector<std::string> said;
    } looks[] = {
        {0, 0, {100, 0, 2}, {}},
        {0, 3, {100, 0, 5},
         {std::string("<4>") + kWho +
          ": the server refused 3 frames, set aside in the outbox (veltra-export --refused lists them)"}},
        {0, 5, {100, 0, 7}, {}},
        {1, 5, {20, 0, 7},
         {std::string("<6>") + kWho + ": the server takes frames again; 5 frames refused since the start"}},
    };
    // One report is changed from row to row, as a running sender would do, so what a row does not
    // set stays as it was.
    for (const auto& look : looks) {
        progress.report.sentByRun = look.sentByRun;
        progress.report.refusedByRun = look.refusedByRun;
        progress.report.counts = look.counts;
        station.look({progress});
        EXPECT_EQ(station.said(), look.said);
    }
}

// The number of moves tells that the outbox was replaced, and the number of lost frames is a total
// over all moves. The first move loses 1900 - 0 = 1900, and the second, with the total unchanged,
// 1900 - 1900 = 0. It is still said, because the outbox is a new one.
TEST(SharingWatch, AnOutboxDeletedOrReplacedIsSaidOnceWithWhatWasLostInIt)
{
    Watched station;
    ShareProgress progress = mission("");
    const struct {
        std::uint64_t moves;
        std::uint64_t lost;
        std::vector<std::string> said;
    } looks[] = {
        {0, 0, {}},
        {1, 1900,
         {std::string("<4>") + kWho +
          ": the outbox was deleted or replaced: 1900 frames that waited in it are lost with it; what comes "
          "now goes to the new one"}},
        {1, 1900, {}},
        {2, 1900,
         {std::string("<4>") + kWho +
          ": the outbox was deleted or replaced: 0 frames that waited in it are lost with it; what comes "
          "now goes to the new one"}},
    };
    for (const auto& look : looks) {
        progress.report.outboxMoves = look.moves;
        progress.report.lostWithOutbox = look.lost;
        station.look({progress});
        EXPECT_EQ(station.said(), look.said);
    }
}

// A broker not yet connected is let pass at 0, 1 and 2 s and said at 3 s. Once it has been
// connected that patience is over: the loss at the sixth look is said at once. When messages are
// dropped, only the full memory is said, as the cause of the lost connection is still the same
// though 9000 wait instead of 2.
TEST(SharingWatch, ABrokerIsMissedOnlyAfterItsFirstConnectionHadItsMoment)
{
    Watched station;
    auto mqtt = [](bool connected, std::string problem, std::uint64_t waiting = 0,
                   std::uint64_t dropped = 0) {
        share::MqttReport report;
        report.connected = connected;
        report.problem = std::move(problem);
        report.waiting = waiting;
        report.dropped = dropped;
        return MqttProgress{"mqtt://broker:1883", report};
    };
    const std::string who = "mqtt to mqtt://broker:1883";
    const struct {
        MqttProgress mqtt;
        std::vector<std::string> said;
    } looks[] = {
        {mqtt(false, "not connected to mqtt://broker:1883"), {}},
        {mqtt(false, "not connected to mqtt://broker:1883"), {}},
        {mqtt(false, "not connected to mqtt://broker:1883"), {}},
        {mqtt(false, "not connected to mqtt://broker:1883", 3),
         {"<4>" + who + ": not connected to mqtt://broker:1883; 3 waiting"}},
        {mqtt(true, ""), {"<6>" + who + ": publishing again"}},
        {mqtt(false, "connection lost: the connection was lost", 2),
         {"<4>" + who + ": connection lost: the connection was lost; 2 waiting"}},
        {mqtt(false, "connection lost: the connection was lost", 9000, 12),
         {"<4>" + who +
          ": memory is full: messages are given up, never to be sent, until what waits in it is taken"}},
        {mqtt(true, "", 0, 12),
         {"<6>" + who + ": publishing again",
          "<6>" + who + ": 12 messages given up in all, never to be sent; nothing waits in memory now"}},
    };
    for (const auto& look : looks) {
        // No outbox destination is given, so the broker is the only one in the metrics.
        station.look({}, look.mqtt);
        EXPECT_EQ(station.said(), look.said);
        ASSERT_EQ(station.metrics.destinations.size(), 1u);
        // The metric's label has the name and the address with a space between, while the log has
        // "to" between them. Both forms are expected as they are.
        EXPECT_EQ(station.metrics.destinations[0].destination, "mqtt mqtt://broker:1883");
        EXPECT_EQ(station.metrics.destinations[0].up, look.mqtt.report.connected);
    }
}

} // namespace
} // namespace veltra::station
