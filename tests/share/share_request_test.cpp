#include "share/frame_sender.h"
#include "share/share_request.h"
#include "share/share_station.h"

#include <gtest/gtest.h>

namespace veltra::share {
namespace {

const ShareStation kStation{"https://db.example/api/telemetry", "99999", "DL1ABC", "48.137", "-11.575"};

TEST(FormBody, EncodesEveryFieldForTheForm)
{
    ShareStation station = kStation;
    station.callsign = "A+B&C=D \xC3\xA9/1"; // form delimiters, a blank and UTF-8
    const SharedFrame frame{{0x00, 0x9A, 0xC0, 0xDB, 0xFF, 0x26, 0x3D}, 1'765'670'927'007};
    EXPECT_EQ(formBody(station, frame),
              "noradID=99999&source=A%2BB%26C%3DD+%C3%A9%2F1&timestamp=2025-12-14T00%3A08%3A47.007Z"
              "&frame=009AC0DBFF263D&locator=longLat&longitude=-11.575&latitude=48.137&version=" +
                  std::string(kSenderVersion));
}

TEST(FormBody, TimestampsAreUtcWithMilliseconds)
{
    EXPECT_EQ(isoTimestamp(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(isoTimestamp(951'782'400'999), "2000-02-29T00:00:00.999Z");
    EXPECT_EQ(isoTimestamp(4'102'444'799'500), "2099-12-31T23:59:59.500Z");
}

TEST(ShareStation, NamesTheFirstFault)
{
    const struct {
        const char* name;
        ShareStation station;
        const char* problem;
    } cases[] = {
        {"complete", kStation, ""},
        {"plain http, port, query", {"http://10.0.0.2:8080/submit?key=x", "1", "K1A", "0", "0"}, ""},
        {"bounds are valid", {"HTTPS://db.example", "99999", "K1A", "-90", "180"}, ""},
        {"all missing", {}, "SHARE_URL missing"},
        {"callsign missing", {"https://a", "1", "", "0", "0"}, "CALLSIGN missing"},
        {"other scheme", {"ftp://a/b", "1", "K1A", "0", "0"}, "SHARE_URL must start with http:// or https://"},
        {"scheme without host", {"https:///path", "1", "K1A", "0", "0"}, "SHARE_URL is no valid URL"},
        {"blank in URL", {"https://a/b c", "1", "K1A", "0", "0"}, "SHARE_URL is no valid URL"},
        {"NORAD zero", {"https://a", "000", "K1A", "0", "0"}, "NORAD_ID must be a catalogue number"},
        {"NORAD with letters", {"https://a", "12a", "K1A", "0", "0"}, "NORAD_ID must be a catalogue number"},
        {"callsign with newline", {"https://a", "1", "K1A\nX", "0", "0"}, "CALLSIGN holds a control character"},
        {"latitude past a pole", {"https://a", "1", "K1A", "90.5", "0"}, "LATITUDE must be a number from -90 to 90"},
        {"latitude with a comma", {"https://a", "1", "K1A", "48,1", "0"}, "LATITUDE must be a number from -90 to 90"},
        {"longitude not a number", {"https://a", "1", "K1A", "0", "nan"}, "LONGITUDE must be a number from -180 to 180"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stationProblem(c.station), c.problem);
    }
    EXPECT_EQ(stationProblem({"https://a", "1", "", "0", "0"}, kOptionNames), "--callsign missing");
}

TEST(ShareStation, ShownUrlsHoldNoSecret)
{
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"https://db.example/api/telemetry/", "https://db.example/api/telemetry/"},
        {"https://user:secret@db.example:8443/submit?token=abc#x", "https://db.example:8443/submit?..."},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://a/b@c", "http://a/b@c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownUrl(c.url), c.shown) << c.url;
}

TEST(ServerAnswer, DecidesTheFrameFromTheStatus)
{
    const struct {
        long status;
        Verdict verdict;
    } cases[] = {
        {200, Verdict::Accepted}, {201, Verdict::Accepted}, {299, Verdict::Accepted}, {0, Verdict::Retry},
        {500, Verdict::Retry},    {503, Verdict::Retry},    {408, Verdict::Retry},    {429, Verdict::Retry},
        {400, Verdict::Refused},  {404, Verdict::Refused},  {413, Verdict::Refused},  {301, Verdict::Refused},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verdictOf(c.status), c.verdict) << c.status;
}

TEST(ServerAnswer, IsShownEscaped)
{
    EXPECT_EQ(escapedAnswer("bad frame\r\n\x1B[31m\\ \xC3\xA9"), "bad frame\\x0D\\x0A\\x1B[31m\\\\ \\xC3\\xA9");
}

TEST(Backoff, GrowsThenStaysAtAMinute)
{
    const SenderOptions options;
    const std::chrono::milliseconds expected[] = {1s, 2s, 5s, 10s, 30s, 60s, 60s, 60s};
    for (std::size_t failures = 1; failures <= std::size(expected); ++failures)
        EXPECT_EQ(backoffAfter(options, failures), expected[failures - 1]) << failures;
}

} // namespace
} // namespace veltra::share
