// Every URL of ours without its secrets: as it is shown, as it names a
// destination, and what it says of who sends.

#include "sharing/shown_url.h"

#include <gtest/gtest.h>

namespace veltra::share {
namespace {

TEST(ShownUrl, HoldsNoSecretOfAnyKindOfUrl)
{
    const struct {
        const char* url;
        const char* shown;
        const char* server; ///< the mission's key: empty for no http or https URL
    } cases[] = {
        {"https://db.example/api/telemetry/", "https://db.example/api/telemetry/",
         "https://db.example:443/api/telemetry/"},
        {"https://user:secret@DB.Example:8443/submit?token=abc#x", "https://db.example:8443/submit?token=...",
         "https://db.example:8443/submit"},
        {"HTTP://127.0.0.1:8080", "http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
        {"http://a/b@c", "http://a/b@c", "http://a:80/b@c"},
        {"http://[::1]:8080/x", "http://[::1]:8080/x", "http://[::1]:8080/x"},
        {"http://ana:s3cret@influx.local:8086/write?db=veltra&u=ana&p=s3cret&precision=s&key",
         "http://influx.local:8086/write?db=veltra&u=...&p=...&precision=s&...",
         "http://influx.local:8086/write"},
        {"https://influx.example/api/v2/write?org=o&bucket=b&token=s3cret&password=s3cret",
         "https://influx.example/api/v2/write?org=o&bucket=b&token=...&password=...",
         "https://influx.example:443/api/v2/write"},
        {"mqtts://ana:s3cret@Broker.Local", "mqtts://broker.local", ""},
        {"mqtt://ana:pa%2Fss@[::1]:1884", "mqtt://[::1]:1884", ""},
        {"https://k1a:se/cret@db.example/x", "(no valid URL)", ""},
        {"https://k1a:se?cret@db.example/x", "(no valid URL)", ""},
        {"ftp://db.example/x", "ftp://db.example/x", ""},
        {"not a url", "(no valid URL)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(shownUrl(c.url), c.shown);
        EXPECT_EQ(destinationOf(c.url), c.server);
    }
}

TEST(ShownUrl, CredentialsAreReadDecodedFromUserInformationAndQuery)
{
    const struct {
        const char* url;
        UrlCredentials credentials;
    } cases[] = {
        {"http://host/write?db=veltra", {}},
        {"http://ana:pa%2Fss%40word@host/write", {"ana", "pa/ss@word", ""}},
        {"http://host/write?u=ana&p=pa%2Fss+word", {"ana", "pa/ss word", ""}},
        {"http://old:old@host/write?u=ana&p=new", {"ana", "new", ""}},
        {"http://host/write?token=t0k%2Ben&password=pw", {"", "pw", "t0k+en"}},
        {"mqtts://ana:p%40ss@broker.local", {"ana", "p@ss", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<UrlCredentials> credentials = credentialsOf(c.url);
        ASSERT_TRUE(credentials);
        EXPECT_EQ(credentials->user, c.credentials.user);
        EXPECT_EQ(credentials->password, c.credentials.password);
        EXPECT_EQ(credentials->token, c.credentials.token);
    }
}

TEST(ShownUrl, AKeyOfAnEarlierVersionLosesItsUserInformation)
{
    const std::pair<const char*, const char*> cases[] = {
        {"influx http://ana:pa%2Fss@host:8086/write?db=veltra&precision=ns",
         "influx http://host:8086/write?db=veltra&precision=ns"},
        {"influx http://host:8086/write?db=veltra&precision=ns",
         "influx http://host:8086/write?db=veltra&precision=ns"},
        {"https://db.example:443/a@b", "https://db.example:443/a@b"},
        {"(no valid URL)", "(no valid URL)"},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(keyWithoutUserInfo(key), expected) << key;
}

TEST(ShownUrl, ARawSlashInAPasswordIsToldToBeWrittenEncoded)
{
    const char* const hint =
        "X holds a /, ? or # before its @: write a / in the password as %2F, a ? as %3F, a # as %23";
    const std::pair<const char*, const char*> cases[] = {
        {"mqtt://ana:pa/ss@broker.local", hint},
        {"http://ana:12/34@host:8086/write", hint},
        {"https://ana:pa?ss@host/x", hint},
        {"mqtt://ana:pa#ss@broker.local", hint},
        {"mqtt://ana:pa%2Fss@broker.local", ""},
        {"http://a/b@c", ""},
        {"http://host:8086/write?db=veltra&u=ana@example.org", ""},
    };
    for (const auto& [url, problem] : cases)
        EXPECT_EQ(userInfoProblem(url, "X"), problem) << url;
}

} // namespace
} // namespace veltra::share
