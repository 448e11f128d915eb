#include "outbox/frame_sender.h"
#include "outbox/share_request.h"
#include "outbox/submit_settings.h"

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
              "&frame=009AC0DBFF263D&locator=longLat&longitude=11.57500W&latitude=48.13700N&version=" +
                  std::string(kSenderVersion));
}

TEST(FormBody, WritesThePositionWithItsHemisphere)
{
    const struct {
        const char* given;
        double limit;
        char positive;
        char negative;
        const char* sent; ///< empty: refused
    } cases[] = {
        {"48.137", 90, 'N', 'S', "48.13700N"},
        {"-11.575", 180, 'E', 'W', "11.57500W"},
        {"11.575W", 180, 'E', 'W', "11.57500W"},
        {"33.9s", 90, 'N', 'S', "33.90000S"},
        {"0", 90, 'N', 'S', "0.00000N"},
        {"-0.000001", 90, 'N', 'S', "0.000001S"},
        {"12.123456789012", 180, 'E', 'W', "12.1234567890E"}, // at most 10 decimals
        {"180E", 180, 'E', 'W', "180.00000E"},
        {"-11.5W", 180, 'E', 'W', ""}, // a sign and a letter
        {"11.5N", 180, 'E', 'W', ""},  // the other axis's letter
        {"W", 180, 'E', 'W', ""},
        {"90.5", 90, 'N', 'S', ""},
        {"48,1", 90, 'N', 'S', ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const std::optional<double> degrees = degreesOf(c.given, c.limit, c.positive, c.negative);
        ASSERT_EQ(degrees.has_value(), *c.sent != '\0');
        if (degrees)
            EXPECT_EQ(hemisphereForm(*degrees, c.positive, c.negative), c.sent);
    }
}

TEST(FormBody, TimestampsAreUtcWithMilliseconds)
{
    EXPECT_EQ(isoUtcMilliseconds(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(isoUtcMilliseconds(951'782'400'999), "2000-02-29T00:00:00.999Z");
    EXPECT_EQ(isoUtcMilliseconds(4'102'444'799'500), "2099-12-31T23:59:59.500Z");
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
        {"other scheme",
         {"ftp://a/b", "1", "K1A", "0", "0"},
         "SHARE_URL must start with http:// or https://"},
        {"scheme without host", {"https:///path", "1", "K1A", "0", "0"}, "SHARE_URL is no valid URL"},
        {"blank in URL", {"https://a/b c", "1", "K1A", "0", "0"}, "SHARE_URL is no valid URL"},
        {"raw / in a password",
         {"https://k1a:pa/ss@a/b", "1", "K1A", "0", "0"},
         "SHARE_URL holds a /, ? or # before its @: write a / in the password as %2F, a ? as %3F, a # as "
         "%23"},
        {"raw # in a password",
         {"https://k1a:12#ss@a/b", "1", "K1A", "0", "0"},
         "SHARE_URL holds a /, ? or # before its @: write a / in the password as %2F, a ? as %3F, a # as "
         "%23"},
        {"encoded / in a password", {"https://k1a:pa%2Fss@a/b", "1", "K1A", "0", "0"}, ""},
        {"hemisphere letters", {"https://a", "1", "K1A", "33.9S", "151.2E"}, ""},
        {"NORAD zero", {"https://a", "000", "K1A", "0", "0"}, "NORAD_ID must be a catalogue number"},
        {"NORAD with letters", {"https://a", "12a", "K1A", "0", "0"}, "NORAD_ID must be a catalogue number"},
        {"callsign with newline",
         {"https://a", "1", "K1A\nX", "0", "0"},
         "CALLSIGN holds a control character"},
        {"callsign of 45 characters", {"https://a", "1", std::string(44, 'K') + "\xC3\xA9", "0", "0"}, ""},
        {"callsign too long to store",
         {"https://a", "1", std::string(46, 'K'), "0", "0"},
         "CALLSIGN is longer than 45 characters"},
        {"latitude past a pole",
         {"https://a", "1", "K1A", "90.5", "0"},
         "LATITUDE must be a number from -90 to 90, or 0 to 90 with N or S"},
        {"latitude with a comma",
         {"https://a", "1", "K1A", "48,1", "0"},
         "LATITUDE must be a number from -90 to 90, or 0 to 90 with N or S"},
        {"longitude not a number",
         {"https://a", "1", "K1A", "0", "nan"},
         "LONGITUDE must be a number from -180 to 180, or 0 to 180 with E or W"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stationProblem(c.station), c.problem);
    }
    EXPECT_EQ(stationProblem({"https://a", "1", "", "0", "0"}, kOptionNames), "--callsign missing");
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
