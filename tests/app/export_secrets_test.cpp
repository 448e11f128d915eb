// Secrets in every kind of destination's URL, against a real influxd and
// mosquitto that ask for them: they authenticate, come from a file or the
// environment instead of the command line, and are nowhere else: not in the
// outbox, the outputs, the messages or a dry run.

#include "exporter_run.h"
#include "support/http_test_server.h"
#include "support/influx_test_server.h"
#include "support/mqtt_test_broker.h"
#include "support/secret_scan.h"
#include "support/share_fixtures.h"
#include "support/temp_folder.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

#include <unistd.h>

namespace veltra {
namespace {

using testing_support::TempFolder;

class ExportSecrets : public ::testing::Test {
protected:
    ExportSecrets()
    {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_folder.file("data")));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_folder.file("config")));
        m_folder.write("pass.kss", testing_support::shareLog(5).log);
    }
    ~ExportSecrets() override
    {
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    QString folder() const { return QString::fromStdString(m_folder.path().string()); }
    /// A secrets file with @p content, its user's alone, outside the folders searched for secrets.
    QString secretsFile(std::string_view content,
                        std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write) const
    {
        std::filesystem::remove(m_private.file("secrets.ini"));
        const std::string path = m_private.write("secrets.ini", content);
        std::filesystem::permissions(path, mode);
        return QString::fromStdString(path);
    }
    ExporterRun run(const QStringList& arguments)
    {
        ExporterRun run = runExporter(arguments, folder());
        m_said["standard output of " + arguments.join(' ').toStdString()] = run.out;
        m_said["standard error of " + arguments.join(' ').toStdString()] = run.err;
        return run;
    }
    /// Every file of the test's folder (the outbox and its journal, the
    /// recordings, the CSV, conf.ini) and everything the runs printed.
    std::vector<std::string> leaked(const std::vector<std::string>& secrets) const
    {
        return testing_support::leakedSecrets(secrets, {m_folder.path()}, m_said);
    }
    /// Read as the file lies, whatever the program's layout: opened by the
    /// program, an outbox would be carried forward first.
    std::int64_t waitingForEveryServer() const
    {
        sqlite3* db = nullptr;
        sqlite3_stmt* count = nullptr;
        std::int64_t waiting = -1;
        if (sqlite3_open_v2(m_folder.file("data/veltra-decoder/outbox.sqlite").c_str(), &db,
                            SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT count(*) FROM frames WHERE state = 0", -1, &count, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW)
            waiting = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
        sqlite3_close(db);
        return waiting;
    }

    TempFolder m_folder;
    TempFolder m_private;
    std::map<std::string, std::string> m_said;
};

std::uint64_t pointCount(const testing_support::InfluxTestServer& server, const std::string& login)
{
    const testing_support::InfluxAnswer read =
        server.get("/query?" + login + "&db=veltra&q=SELECT%20count(rtc_unix_time)%20FROM%20veltra2");
    const QJsonDocument answer = QJsonDocument::fromJson(QByteArray::fromStdString(read.body));
    return static_cast<std::uint64_t>(answer["results"][0]["series"][0]["values"][0][1].toDouble());
}

TEST_F(ExportSecrets, InfluxCredentialsAuthenticateAndANewPasswordKeepsWhatWaits)
{
    testing_support::InfluxTestServer server({.authEnabled = true});
    ASSERT_TRUE(server.ready());
    ASSERT_EQ(server
                  .post("/query",
                        "q=CREATE%20USER%20admin%20WITH%20PASSWORD%20%27S3cret%2Fpa%40ss%27%20WITH%20ALL%"
                        "20PRIVILEGES")
                  .status,
              200);
    const std::string login = "u=admin&p=S3cret%2Fpa%40ss";
    ASSERT_EQ(server.post("/query?" + login, "q=CREATE%20DATABASE%20veltra").status, 200);
    const std::string host = server.url().substr(std::string("http://").size());
    auto influx = [&](const std::string& url) {
        return QStringList{"--influx", QString::fromStdString(url), "--callsign", "DL1ABC", "--csv",
                           "pass.csv"};
    };

    const ExporterRun wrong =
        run(influx("http://admin:wr0ng-Pa55@" + host + "/write?db=veltra") + QStringList{"pass.kss"});
    EXPECT_EQ(wrong.status, 1) << wrong.err;
    EXPECT_NE(wrong.err.find("influx: HTTP 401"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("5 records still wait"), std::string::npos) << wrong.err;

    // The password mended: what waited goes, under the same server.
    const ExporterRun mended =
        run(influx("http://admin:S3cret%2Fpa%40ss@" + host + "/write?db=veltra") + QStringList{"pass.kss"});
    EXPECT_EQ(mended.status, 0) << mended.err;
    EXPECT_EQ(pointCount(server, login), 5u) << "the user and password went by basic authentication";
    EXPECT_EQ(waitingForEveryServer(), 0) << "nothing waits under the old password";

    m_folder.write("later.kss", testing_support::shareLog(3, 10, 1'765'680'000'000).log);
    const ExporterRun query =
        run(influx(server.url() + "/write?db=veltra&u=admin&p=S3cret%2Fpa%40ss") + QStringList{"later.kss"});
    EXPECT_EQ(query.status, 0) << query.err;
    EXPECT_EQ(pointCount(server, login), 8u) << "u and p went by basic authentication";

    const ExporterRun dry =
        run(influx("http://admin:S3cret%2Fpa%40ss@" + host + "/write?db=veltra&u=admin&p=x") +
            QStringList{"--dry-run", "pass.kss"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out.find("POST " + server.url() + "/write?db=veltra&precision=ns\n"), 0u)
        << dry.out.substr(0, 200);
    EXPECT_EQ(run({"--refused", "list"}).status, 0);
    EXPECT_EQ(leaked({"wr0ng-Pa55", "S3cret", "admin:", "u=admin"}), std::vector<std::string>{});
}

TEST_F(ExportSecrets, AnInfluxTokenComesFromTheSecretsFileOrTheEnvironment)
{
    testing_support::HttpTestServer server;
    server.answerAlways(testing_support::HttpReply::answer(204, ""));
    const ExporterRun fromFile =
        run({"--secrets",
             secretsFile("INFLUX_URL = " + server.url("/write?db=veltra") + "\nINFLUX_TOKEN = F1le-t0ken\n"),
             "--callsign", "DL1ABC", "pass.kss"});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests().back().authorization, "Token F1le-t0ken");

    m_folder.write("later.kss", testing_support::shareLog(3, 10, 1'765'680'000'000).log);
    qputenv("VELTRA_INFLUX_TOKEN", "Env-t0ken");
    const ExporterRun fromEnvironment =
        run({"--influx", QString::fromStdString(server.url("/write?db=veltra")), "--callsign", "DL1ABC",
             "later.kss"});
    qunsetenv("VELTRA_INFLUX_TOKEN");
    EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests().back().authorization, "Token Env-t0ken");
    EXPECT_EQ(leaked({"F1le-t0ken", "Env-t0ken"}), std::vector<std::string>{});
}

TEST_F(ExportSecrets, TheMissionsPasswordAndQueryComeFromTheSecretsFileAndGoOnlyToItsServer)
{
    testing_support::HttpTestServer server;
    const QString secrets =
        secretsFile("SHARE_URL = http://k1a:M1ss%2Fion@" +
                    server.url().substr(std::string("http://").size()) + "?key=K3y-S3cret\n");
    const QStringList station{"--share", "--secrets", secrets, "--norad", "99999", "--callsign",
                              "DL1ABC",  "--lat",     "48.1",  "--lon",   "11.5"};
    const ExporterRun dry = run(station + QStringList{"--dry-run", "pass.kss"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out.find("POST " + server.url() + "?key=...\n"), 0u) << dry.out.substr(0, 200);

    const ExporterRun shared = run(station + QStringList{"pass.kss"});
    EXPECT_EQ(shared.status, 0) << shared.err;
    ASSERT_EQ(server.requestCount(), 5u);
    EXPECT_EQ(server.requests().front().authorization, "Basic azFhOk0xc3MvaW9u") << "k1a:M1ss/ion";
    EXPECT_EQ(server.requests().front().target, "/submit?key=K3y-S3cret");
    EXPECT_EQ(leaked({"M1ss", "K3y-S3cret", "k1a:"}), std::vector<std::string>{});
}

TEST_F(ExportSecrets, TheBrokersLoginIsDecodedFromTheUrlOfTheSecretsFile)
{
    testing_support::MqttTestBroker broker(true, "ana", "pa/ss w@rd");
    const std::string url = "mqtt://ana:pa%2Fss%20w%40rd@127.0.0.1:" + std::to_string(broker.port());
    const ExporterRun published =
        run({"--secrets", secretsFile("MQTT_URL = " + url + "\n"), "--callsign", "DL1ABC", "pass.kss"});
    EXPECT_EQ(published.status, 0) << published.err;
    EXPECT_NE(published.err.find("mqtt: 5 messages published to " + broker.url() + ", 0 waiting, 0 dropped"),
              std::string::npos)
        << published.err;
    EXPECT_EQ(leaked({"pa%2Fss", "pa/ss", "w%40rd", "w@rd", "ana:"}), std::vector<std::string>{});
}

TEST_F(ExportSecrets, SecretsThatWillNotDoAreRefusedWithWhatToDoAndWithoutTheirValues)
{
    using std::filesystem::perms;
    const struct {
        const char* name;
        const char* secrets; ///< the secrets file, or nullptr for none
        perms mode;
        QStringList arguments; ///< --secrets FILE goes before them
        const char* problem;
    } cases[] = {
        {"others may read the file",
         "INFLUX_TOKEN = s3cret-t0ken\n",
         perms::owner_read | perms::owner_write | perms::others_read,
         {"--influx", "http://127.0.0.1:1/write"},
         "secrets.ini: its group or other users may read or change it; make it yours alone: chmod 600 "},
        {"its group may read the file",
         "INFLUX_TOKEN = s3cret-t0ken\n",
         perms::owner_read | perms::owner_write | perms::group_read,
         {"--influx", "http://127.0.0.1:1/write"},
         "secrets.ini: its group or other users may read or change it; make it yours alone: chmod 600 "},
        {"its group may change the file",
         "INFLUX_TOKEN = s3cret-t0ken\n",
         perms::owner_read | perms::owner_write | perms::group_write,
         {"--influx", "http://127.0.0.1:1/write"},
         "secrets.ini: its group or other users may read or change it; make it yours alone: chmod 600 "},
        {"a line without its =, the URL's own taken for it",
         "INFLUX_URL http://ana:s3cret@127.0.0.1:1/write?db=t0ken\n",
         perms::owner_read,
         {},
         "secrets.ini:1: no KEY = value"},
        {"a line with : for =",
         "INFLUX_URL: http://ana:s3cret@127.0.0.1:1/write?db=t0ken\n",
         perms::owner_read,
         {},
         "secrets.ini:1: no KEY = value"},
        {"a mistyped key",
         "INFLUX_TOKN = s3cret-t0ken\n",
         perms::owner_read,
         {"--influx", "http://127.0.0.1:1/write"},
         "secrets.ini:1: INFLUX_TOKN is no key of a secrets file"},
        {"a token without its URL",
         "INFLUX_TOKEN = s3cret-t0ken\n",
         perms::owner_read,
         {"--mqtt", "mqtt://127.0.0.1:1"},
         "INFLUX_TOKEN needs InfluxDB's URL (--influx, or INFLUX_URL in --secrets FILE)"},
        {"an option and its key",
         "INFLUX_URL = http://127.0.0.1:1/write?p=s3cret-t0ken\n",
         perms::owner_read,
         {"--influx", "http://127.0.0.1:1/write"},
         "--influx and INFLUX_URL in "},
        {"the option's token without its URL",
         nullptr,
         perms::none,
         {"--influx-token", "t", "--mqtt", "mqtt://127.0.0.1:1"},
         "--influx-token needs InfluxDB's URL (--influx, or INFLUX_URL in --secrets FILE): a token alone "
         "goes nowhere"},
        {"a raw / in a password",
         "MQTT_URL = mqtt://ana:s3cret/t0ken@127.0.0.1:1\n",
         perms::owner_read,
         {},
         "MQTT_URL holds a /, ? or # before its @: write a / in the password as %2F, a ? as %3F, a # as %23"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList secrets =
            c.secrets ? QStringList{"--secrets", secretsFile(c.secrets, c.mode)} : QStringList{};
        const ExporterRun refused = run(secrets + c.arguments + QStringList{"--callsign", "K1A", "pass.kss"});
        EXPECT_EQ(refused.status, 2) << refused.err;
        EXPECT_NE(refused.err.find(c.problem), std::string::npos) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(m_folder.file("data"))) << "nothing starts";
    }
    if (::geteuid() == 0) { // another user's file, even one that root reads
        const QString theirs = secretsFile("INFLUX_TOKEN = s3cret-t0ken\n");
        ASSERT_EQ(::chown(theirs.toLocal8Bit().constData(), 65534, 65534), 0);
        const ExporterRun refused = run(
            {"--secrets", theirs, "--influx", "http://127.0.0.1:1/write", "--callsign", "K1A", "pass.kss"});
        EXPECT_EQ(refused.status, 2) << refused.err;
        EXPECT_NE(refused.err.find("secrets.ini: owned by another user"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(leaked({"s3cret", "t0ken", "S3CRET", "T0KEN"}), std::vector<std::string>{});
}

} // namespace
} // namespace veltra
