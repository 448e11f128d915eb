// InfluxDB's credentials: a user and password, in the URL or its query, go by
// basic authentication, a token as a token; neither is in the URL requested
// nor in the key by which the outbox knows the server.

#include "outbox/influx_destination.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace veltra::share {
namespace {

TEST(InfluxDestination, CredentialsAuthenticateAndStayOutOfTheUrlAndTheKey)
{
    const struct {
        const char* name;
        InfluxSettings settings;
        const char* authorization; ///< the header's value, "" for none
    } cases[] = {
        {"none", {"http://host:8086/write?db=veltra", "", "K1A"}, ""},
        {"user information",
         {"http://ana:pa%2Fss@host:8086/write?db=veltra", "", "K1A"},
         "Basic YW5hOnBhL3Nz"},
        {"u and p", {"http://host:8086/write?u=ana&db=veltra&p=pa%2Fss", "", "K1A"}, "Basic YW5hOnBhL3Nz"},
        {"a user alone", {"http://ana@host:8086/write?db=veltra", "", "K1A"}, "Basic YW5hOg=="},
        {"a token", {"http://host:8086/write?db=veltra", "s3cret-token", "K1A"}, "Token s3cret-token"},
        {"a token in the query",
         {"http://host:8086/write?db=veltra&token=s3cret-token", "", "K1A"},
         "Token s3cret-token"},
    };
    const InfluxDestination plain({"http://host:8086/write?db=veltra", "", "K1A"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(influxProblem(c.settings), "");
        const InfluxDestination destination(c.settings);
        HttpRequest request;
        destination.request({}, request);
        EXPECT_EQ(request.url, "http://host:8086/write?db=veltra&precision=ns");
        const std::string authorization =
            *c.authorization ? "Authorization: " + std::string(c.authorization) : "";
        EXPECT_EQ(std::count(request.headers.begin(), request.headers.end(), authorization),
                  *c.authorization ? 1 : 0);
        EXPECT_EQ(destination.key(), plain.key()) << "the same server, whatever the credentials";
        EXPECT_EQ(destination.shown(), "http://host:8086/write?db=veltra&precision=ns");
    }
}

TEST(InfluxDestination, NamesCredentialsThatCannotGoTogether)
{
    const struct {
        InfluxSettings settings;
        const char* problem;
    } cases[] = {
        {{"http://ana:pw@host/write?db=veltra", "t", "K1A"},
         "INFLUX_URL holds a user or password and INFLUX_TOKEN a token: give one of them"},
        {{"http://host/write?db=veltra&p=pw&token=t", "", "K1A"},
         "INFLUX_URL holds a user or password and INFLUX_TOKEN a token: give one of them"},
        {{"http://ana:pa/ss@host/write?db=veltra", "", "K1A"},
         "INFLUX_URL holds a /, ? or # before its @: write a / in the password as %2F, a ? as %3F, a # as "
         "%23"},
        {{"http://host/write?db=veltra&token=a%0Ab", "", "K1A"},
         "the InfluxDB token holds a control character"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(influxProblem(c.settings), c.problem) << c.settings.url;
}

} // namespace
} // namespace veltra::share
