// What a station shows of itself: the metrics as Prometheus reads them, served
// on /metrics, and the status line that systemd shows.

#include "station/metrics_server.h"
#include "station/station_metrics.h"
#include "station/station_status.h"

#include "support/loopback_request.h"

#include <gtest/gtest.h>

namespace veltra::station {
namespace {

using testing_support::askLoopback;

// The text is searched line by line rather than compared as a whole, so the order of the samples
// is free but each value and label must be exact.
TEST(StationMetrics, EveryCountHasItsSampleAndDestinationNamesAreEscapedAndPrintable)
{
    StationMetrics metrics;
    // The frames received are the sum of the kinds: 412 records, 42 time frames and 3 malformed
    // ones make 457. Kinds that are left at zero still get their sample, as "too_short" shows.
    metrics.live.records = 412;
    metrics.live.timeFrames = 42;
    metrics.live.malformed = 3;
    metrics.connected = true;
    metrics.passes = 2;
    // After the name come the frames waiting (7), those refused (1), whether the outbox can be
    // written, and those in memory (1200). The name holds quotes and a backslash because a label's
    // value must have both escaped.
    metrics.outbox = {{"influx http://db:8086/api/v2/write?org=\"a\\b\"", 7, 1, false, 1200}};
    // The second name holds a byte that is no UTF-8. It is first made printable as \xFF, and the
    // backslash this brings is then escaped like any other, so the label reads \\xFF, written with
    // four backslashes in the literal below.
    metrics.destinations = {{"influx http://db:8086/api/v2/write?org=\"a\\b\"", false, 20},
                            {"mqtt mqtt://broker\xFF:1883", true, 0}};
    metrics.recordingOk = false;
    metrics.redValues = 5;
    metrics.yellowValues = 9;

    std::string text = metricsText(metrics);
    // Each expected text ends with its newline, so that a value is matched to its end: "7" would
    // otherwise be found in "70" as well.
    for (const char* line : {
             "veltra_station_frames_received_total 457\n",
             "veltra_station_frames_passed_over_total{reason=\"malformed\"} 3\n",
             "veltra_station_frames_passed_over_total{reason=\"too_short\"} 0\n",
             "veltra_station_records_decoded_total 412\n",
             "veltra_station_link_up 1\n",
             "veltra_station_passes_total 2\n",
             "veltra_station_outbox_waiting{destination=\"influx http://db:8086/api/v2/write?org=\\\"a\\\\b\\\"\"} 7\n",
             "veltra_station_outbox_refused{destination=\"influx http://db:8086/api/v2/write?org=\\\"a\\\\b\\\"\"} 1\n",
             "veltra_station_values_out_of_limits_total{level=\"red\"} 5\n",
             "veltra_station_recording_ok 0\n",
             "veltra_station_outbox_writable{destination=\"influx http://db:8086/api/v2/write?org=\\\"a\\\\b\\\"\"} "
             "0\n",
             "veltra_station_records_in_memory{destination=\"influx http://db:8086/api/v2/write?org=\\\"a\\\\b\\\"\"} "
             "1200\n",
             "veltra_station_destination_up{destination=\"influx http://db:8086/api/v2/write?org=\\\"a\\\\b\\\"\"} "
             "0\n",
             "veltra_station_records_not_queued_total{destination=\"influx http://db:8086/api/v2/write?org=\\\"a\\\\b"
             "\\\"\"} 20\n",
             "veltra_station_destination_up{destination=\"mqtt mqtt://broker\\\\xFF:1883\"} 1\n",
             "# TYPE veltra_station_records_not_queued_total counter\n",
             "# TYPE veltra_station_seconds_since_last_frame gauge\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The newline in front of the name and the space behind it match a sample only. The "# TYPE"
    // line with the same name is there even now, as checked above, and must not count.
    EXPECT_EQ(text.find("\nveltra_station_seconds_since_last_frame "), std::string::npos)
        << "no sample before the first frame";

    // Once a time is set, the same metrics give the sample, with its fraction kept.
    metrics.secondsSinceLastFrame = 2.5;
    text = metricsText(metrics);
    EXPECT_NE(text.find("veltra_station_seconds_since_last_frame 2.5\n"), std::string::npos) << text;
}

TEST(MetricsServer, AnswersMetricsAndRefusesEverythingElse)
{
    // Declared before the server, whose callback holds a reference to it, so it outlives the
    // server.
    int scrapes = 0;
    // Port 0 lets the system choose a free one, which the requests ask for with port(). The text
    // is made by the callback at each request that is served, so the bodies count 1, then 2.
    const MetricsServer server("127.0.0.1", 0, [&scrapes] { return "veltra_station_passes_total " + std::to_string(++scrapes) + "\n"; });
    ASSERT_TRUE(server.error().empty()) << server.error();
    // A request may end its lines with a bare newline and may be of HTTP/1.0; the answer is
    // HTTP/1.1 all the same. The path is refused with 404 and the method with 405. The last
    // request has no blank line to end it and gets no answer.
    const struct {
        const char* request;
        const char* status;
        const char* body;
    } cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", "veltra_station_passes_total 1\n"},
        {"GET /metrics HTTP/1.0\n\n", "HTTP/1.1 200 OK", "veltra_station_passes_total 2\n"},
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "the metrics are at /metrics\n"},
        {"POST /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", "only GET\n"},
        {"GET /metrics HTTP/1.1\r\n", "", ""}, // the client leaves before its request ends
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string answer = askLoopback(server.port(), c.request);
        // An empty answer passes the next check for any row, but here only for the one whose
        // expected status is empty, so a server that stays silent still fails the others.
        EXPECT_TRUE(answer.starts_with(c.status)) << answer;
        EXPECT_TRUE(answer.ends_with(std::string("\r\n\r\n") + c.body) || answer.empty()) << answer;
    }
    // The content type names the version of Prometheus's text format, by which a scraper knows how
    // to read the body.
    EXPECT_NE(askLoopback(server.port(), "GET /metrics HTTP/1.1\r\n\r\n").find("Content-Type: text/plain; version=0.0.4"),
              std::string::npos);
}

// With no pass yet, the frames, the last frame and the red fields are left out. With the link
// down, the red fields are left out too, as in the fourth case, where 2 are red but not shown.
// What is wrong comes last in every case that has it, pass or no pass. The last frame's time is
// cut to "10:18:20 UTC", and one field is "1 field", not "1 fields".
TEST(StationStatus, TellsTheLinkThePassItsFramesTheLastFrameTheFieldsRedNowAndWhatIsWrong)
{
    const struct {
        StationState state;
        const char* line;
    } cases[] = {
        {{"Connecting to localhost:8001", 0, 0, "", 0, true, {}}, "Connecting to localhost:8001 · no pass yet"},
        {{"Connected to localhost:8001", 3, 412, "2026-03-14 10:18:20.123 UTC", 0, true, {}},
         "Connected to localhost:8001 · pass 3 today · 412 frames · last frame 10:18:20 UTC · 0 fields red now"},
        {{"Connected to localhost:8001", 3, 412, "2026-03-14 10:18:20.123 UTC", 1, true, {}},
         "Connected to localhost:8001 · pass 3 today · 412 frames · last frame 10:18:20 UTC · 1 field red now"},
        {{"Disconnected from localhost:8001", 1, 2, "2026-03-14 10:18:20.123 UTC", 2, false, {}},
         "Disconnected from localhost:8001 · pass 1 today · 2 frames · last frame 10:18:20 UTC"},
        {{"Connected to localhost:8001", 1, 9, "2026-03-14 10:18:20.123 UTC", 3, true,
          {"recording to p.kss stopped: No space left on device", "influx: HTTP 503: busy"}},
         "Connected to localhost:8001 · pass 1 today · 9 frames · last frame 10:18:20 UTC · 3 fields red now · "
         "recording to p.kss stopped: No space left on device · influx: HTTP 503: busy"},
        {{"Connecting to localhost:8001", 0, 0, "", 0, true, {"mqtt: not connected to mqtt://broker:1883"}},
         "Connecting to localhost:8001 · no pass yet · mqtt: not connected to mqtt://broker:1883"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusLine(c.state), c.line);
}

} // namespace
} // namespace veltra::station
