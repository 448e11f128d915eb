// veltra-export --influx against a real influxd on 127.0.0.1: a backfill and a
// live pass arrive whole and exact, one point per record, across a server that
// is down, restarted or killed under the exporter, and refusals say why.

#include "exporter_run.h"
#include "outbox/influx_destination.h"
#include "outbox/influx_line.h"
#include "sharing/field_names.h"
#include "support/http_test_server.h"
#include "support/influx_test_server.h"
#include "support/kiss_test_server.h"
#include "support/share_fixtures.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"

#include "decoder/telemetry_frame.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

namespace veltra {
namespace {

using testing_support::InfluxTestServer;
using testing_support::TempFolder;

/// A point's fields by name, and its station tag.
using Point = std::map<QString, QJsonValue>;

/// Nanoseconds since 1970 of an RFC 3339 time as InfluxDB writes it:
/// "2025-12-14T00:08:47.123000001Z", the fraction without trailing zeros.
std::uint64_t nanosecondsOf(const QString& time)
{
    // The first 19 characters are the date and time to the second; the Z put back makes Qt read
    // them as UTC and not as local time.
    const qint64 seconds = QDateTime::fromString(time.left(19) + 'Z', Qt::ISODate).toSecsSinceEpoch();
    // Skips the dot, drops the Z and pads on the right to nine digits, as trailing zeros are left
    // out: ".5Z" becomes "500000000", half a second, and not 5 nanoseconds.
    const QString fraction = time.mid(20).chopped(1).leftJustified(9, '0');
    return static_cast<std::uint64_t>(seconds) * 1'000'000'000 +
           fraction.toULongLong();
}

/// Every point of veltra2, by its time in nanoseconds. The times are read as
/// text: past 2^53 a JSON number is no exact integer.
std::map<std::uint64_t, Point> pointsIn(const InfluxTestServer& server)
{
    // SELECT * returns tags as columns too, so the station stands among the fields and is compared
    // with them.
    const testing_support::InfluxAnswer read = server.get("/query?db=veltra&q=SELECT%20*%20FROM%20veltra2");
    EXPECT_EQ(read.status, 200) << read.body;
    // Without grouping, the answer holds a single series. If there is no point yet, the lookups
    // find nothing and end in an empty object, and the map returned is empty.
    const QJsonObject series =
        QJsonDocument::fromJson(QByteArray::fromStdString(read.body))["results"][0]["series"][0].toObject();
    const QJsonArray columns = series["columns"].toArray();
    std::map<std::uint64_t, Point> points;
    for (const QJsonValue& row : series["values"].toArray()) {
        Point point;
        // Column 0 is the time, which becomes the key. A null stands for a field that this point
        // does not have, so it is dropped, just as expectedPoints leaves such fields out.
        for (qsizetype c = 1; c < columns.size(); ++c)
            if (!row[c].isNull())
                point[columns[c].toString()] = row[c];
        points[nanosecondsOf(row[0].toString())] = point;
    }
    return points;
}

std::uint64_t pointCount(const InfluxTestServer& server)
{
    // Counts the points that have this field. Before the first write the answer has no series, and
    // the missing value converts to 0, so the tests can poll this from the start.
    const testing_support::InfluxAnswer read =
        server.get("/query?db=veltra&q=SELECT%20count(rtc_unix_time)%20FROM%20veltra2");
    return static_cast<std::uint64_t>(
        QJsonDocument::fromJson(QByteArray::fromStdString(read.body))["results"][0]["series"][0]["values"][0][1]
            .toDouble());
}

/// The points that @p frames must become: one per record, those of one
/// reception time apart where their records place them.
std::map<std::uint64_t, Point> expectedPoints(const std::vector<share::SharedFrame>& frames, const QString& station)
{
    // Works out the points from the frames with the program's own decoder, independently of the
    // server, in the same form as pointsIn, so that the two maps can be compared whole.
    std::map<std::uint64_t, Point> points;
    for (const share::SharedFrame& frame : frames) {
        // The shared bytes lack the leading KISS command byte, 0x00 for data, which payloadOf
        // expects in front of them.
        std::vector<std::uint8_t> content{0x00};
        content.insert(content.end(), frame.bytes.begin(), frame.bytes.end());
        FieldValues values{};
        NoValueFlags noValue;
        decodePayload(payloadOf(content), values, noValue);
        Point point{{"station", station}};
        // A field flagged as having no value is not sent, so it must be absent here and not 0.
        for (std::size_t field = 0; field < kFieldCount; ++field)
            if (!noValue[field])
                point[QString::fromLatin1(share::fieldName(field))] = values[field];
        // Milliseconds become nanoseconds, and the record adds its own small offset:
        // 1,765,670,927,123 ms with an offset of 1 is the time ending in 47.123000001. That keeps
        // different records of one reception time from overwriting each other.
        points[frame.receivedMs * 1'000'000 + share::pointNanoseconds(payloadOf(content))] = point;
    }
    return points;
}

// Points the data and config folders into the temporary folder before an exporter starts. The
// exporters inherit this, so the user's own outbox and settings are neither read nor changed, and
// each test begins with an empty outbox.
class ExportInflux : public ::testing::Test {
protected:
    ExportInflux()
    {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_folder.file("data")));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_folder.file("config")));
    }
    ~ExportInflux() override
    {
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    QString folder() const { return QString::fromStdString(m_folder.path().string()); }
    std::string outbox() const { return m_folder.file("data/veltra-decoder/outbox.sqlite"); }
    // The address asks for seconds on purpose of the comparison below: the dry run must show that
    // the exporter sends precision=ns, without which the offsets within a millisecond would be
    // lost.
    static QStringList influxOptions(const InfluxTestServer& server)
    {
        return {"--influx", QString::fromStdString(server.url() + "/write?db=veltra&precision=s"), "--callsign",
                "DL1ABC"};
    }
    /// Starts the exporter; its standard error is read once it has ended.
    void start(QProcess& exporter, const QStringList& arguments) const
    {
        // Returns as soon as the process runs, so that a test can stop, start or watch the server
        // meanwhile. An ASSERT here ends only this helper, not the test that called it.
        exporter.setWorkingDirectory(folder());
        exporter.start(VELTRA_EXPORT_PROGRAM, arguments);
        ASSERT_TRUE(exporter.waitForStarted());
    }
    /// The count of records waiting for @p server in the outbox.
    std::uint64_t waitingFor(const InfluxTestServer& server) const
    {
        // Opens the exporter's own outbox from the test process. The key must be the one the
        // exporter uses, or the count would stay 0; precision is not part of this address, and the
        // records are found all the same.
        const share::InfluxDestination destination({server.url() + "/write?db=veltra", "", "DL1ABC"});
        std::string error;
        const auto box = share::Outbox::openDestination(outbox(), destination.key(), error);
        // An outbox that cannot be opened or counted at this moment gives 0, so a caller that
        // polls simply asks again.
        return box ? box->counts().value_or(share::OutboxCounts{}).waiting : 0;
    }

    TempFolder m_folder;
};

TEST_F(ExportInflux, ABackfillArrivesWholeAndExactAndEachRecordOnce)
{
    InfluxTestServer server;
    ASSERT_TRUE(server.ready());
    ASSERT_TRUE(server.createDatabase("veltra"));
    // 30 records have a reception time and 2 have none. A point needs a time, so those 2 are
    // reported and not sent.
    const testing_support::ShareLog made = testing_support::shareLog(30, 7, 1'765'670'927'123, 2);
    m_folder.write("pass.kss", made.log);

    const ExporterRun dry = runExporter(QStringList{"--dry-run"} + influxOptions(server) + QStringList{"pass.kss"},
                                        folder());
    EXPECT_EQ(dry.status, 0) << dry.err;
    // Position 0 means that the output begins with the request line, followed by the first point.
    EXPECT_EQ(dry.out.find("POST " + server.url() + "/write?db=veltra&precision=ns\nveltra2,station=DL1ABC "), 0u)
        << dry.out.substr(0, 200);
    EXPECT_EQ(pointCount(server), 0u) << "a dry run sends nothing";

    const ExporterRun run = runExporter(influxOptions(server) + QStringList{"pass.kss"}, folder());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(
        run.err.find("influx: this run: 30 records queued, 0 queued before, 2 without a reception time"),
        std::string::npos)
        << run.err;
    // Compares times, station and each field value. A point lost, doubled under another time or
    // rounded makes the maps differ.
    EXPECT_EQ(pointsIn(server), expectedPoints(made.frames, "DL1ABC"));

    // Again, the callsign from conf.ini, and the mission's server beside it:
    // each destination has its own account of what it was sent.
    testing_support::HttpTestServer mission;
    std::filesystem::create_directories(m_folder.file("config/veltra-decoder"));
    m_folder.write("config/veltra-decoder/conf.ini", std::string_view("CALLSIGN = DL1ABC\n"));
    // The log is the same, so the InfluxDB account finds all 30 records already queued, although
    // this address has no precision. The mission's server is a new destination and gets all of
    // them.
    const ExporterRun again = runExporter(
        {"--influx", QString::fromStdString(server.url() + "/write?db=veltra"), "--share", "--share-url",
         QString::fromStdString(mission.url()), "--norad", "99999", "--lat", "48.1", "--lon", "11.5", "pass.kss"},
        folder());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("influx: this run: 0 records queued, 30 queued before"), std::string::npos)
        << again.err;
    EXPECT_NE(again.err.find("shared: this run: 30 frames queued, 0 queued before"), std::string::npos)
        << again.err;
    EXPECT_EQ(mission.requestCount(), 30u);
    // Still 30 points: the second run added nothing to the database.
    EXPECT_EQ(pointCount(server), 30u);
}

TEST_F(ExportInflux, RecordsWaitForAServerThatIsDownAtTheStart)
{
    // The server has its address before it runs, so the exporter can be pointed at it while
    // nothing answers there.
    InfluxTestServer server({.started = false});
    const testing_support::ShareLog made = testing_support::shareLog(40, 9);
    m_folder.write("pass.kss", made.log);
    QProcess exporter;
    start(exporter, influxOptions(server) + QStringList{"--share-timeout", "300", "pass.kss"});
    // Waits until the whole log is in the outbox. What arrives later must then have come through
    // it.
    ASSERT_TRUE(testing_support::waitFor([&] { return waitingFor(server) == 40; }));

    server.start();
    ASSERT_TRUE(server.ready());
    // The exporter is already running, so an attempt may meet the server before this database
    // exists. The records must outlast that answer too.
    ASSERT_TRUE(server.createDatabase("veltra"));
    ASSERT_TRUE(exporter.waitForFinished(300000));
    EXPECT_EQ(testing_support::exitOf(exporter), 0) << exporter.readAllStandardError().toStdString();
    EXPECT_EQ(pointsIn(server), expectedPoints(made.frames, "DL1ABC"));
}

TEST_F(ExportInflux, ALivePassOutlastsAServerRestartedMidPass)
{
    InfluxTestServer server;
    ASSERT_TRUE(server.ready());
    ASSERT_TRUE(server.createDatabase("veltra"));
    const testing_support::ShareLog made = testing_support::shareLog(24, 4);
    const std::vector<std::uint8_t>& bytes = made.log.data();
    // The cut is made by bytes and may fall inside a frame, which the exporter then has to join
    // from two deliveries.
    const std::size_t half = bytes.size() / 2;

    // These are declared before the test server for the radio link, because its script uses them
    // by reference and locals are destroyed in reverse order.
    std::mutex mutex;
    std::condition_variable changed;
    bool serverDown = false;
    testing_support::KissTestServer tnc;
    tnc.serveOnce([&](const testing_support::ScriptedClient& client) {
        client.send(std::span(bytes).first(half), 100);
        std::unique_lock lock(mutex);
        // The condition is tested under the lock, so a signal given before the wait begins is not
        // lost. The limit of 120 seconds lets the script end even if the test fails before it sets
        // the flag.
        changed.wait_for(lock, std::chrono::seconds(120), [&] { return serverDown; });
        client.send(std::span(bytes).subspan(half), 100);
    });
    QProcess exporter;
    start(exporter, influxOptions(server) +
                        QStringList{"--connect", QStringLiteral("127.0.0.1:%1").arg(tnc.port()), "--csv", "pass.csv",
                                    "--share-timeout", "300"});
    // The second half is held back until the flag is set, so these 8 of the 24 records come from
    // the first half and show that sending was under way.
    ASSERT_TRUE(testing_support::waitFor([&] { return pointCount(server) >= 8; }));
    // The server must be down before the flag is set. In the other order the second half could be
    // delivered at once and the outbox would not be tested.
    server.stop();
    {
        const std::lock_guard lock(mutex);
        serverDown = true;
    }
    changed.notify_all();
    // The rest of the pass waits in the outbox while the server is away.
    ASSERT_TRUE(testing_support::waitFor([&] { return waitingFor(server) > 0; }));
    // The pass has been sent to its end before the server returns, so its last records depend on
    // the outbox.
    tnc.waitUntilServed();
    server.start();
    ASSERT_TRUE(server.ready());
    ASSERT_TRUE(exporter.waitForFinished(300000));
    EXPECT_EQ(testing_support::exitOf(exporter), 0) << exporter.readAllStandardError().toStdString();
    EXPECT_EQ(pointsIn(server), expectedPoints(made.frames, "DL1ABC"));
}

TEST_F(ExportInflux, AWrongTokenStopsTheSendingAtOnceAndIsNeverStored)
{
    InfluxTestServer server({.authEnabled = true});
    ASSERT_TRUE(server.ready());
    // Authentication holds once there is an admin.
    ASSERT_EQ(server.post("/query", "q=CREATE%20USER%20admin%20WITH%20PASSWORD%20%27pw%27%20WITH%20ALL%20PRIVILEGES")
                  .status,
              200);
    // From here on each request needs the credentials, since the admin now exists.
    ASSERT_EQ(server.post("/query?u=admin&p=pw", "q=CREATE%20DATABASE%20veltra").status, 200);
    m_folder.write("pass.kss", testing_support::shareLog(5).log);
    // Up to 600 seconds are allowed for sending, yet a refused token will not become right by
    // waiting: the run must give up on the 401 and say so.
    const ExporterRun run = runExporter(influxOptions(server) + QStringList{"--influx-token", "wrong:secret-token",
                                                                            "--share-timeout", "600", "pass.kss"},
                                        folder());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("influx: HTTP 401"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("sending stopped"), std::string::npos) << run.err;
    // The refusal concerns the token and not the records, so they stay queued for a later run.
    EXPECT_NE(run.err.find("5 records still wait"), std::string::npos) << run.err;
    // Searches each file in the data folder, which covers any that SQLite keeps beside the
    // database as well as the outbox itself.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.file("data/veltra-decoder")))
        EXPECT_EQ(testing_support::contentOf(entry.path().string()).find("secret-token"), std::string::npos)
            << entry.path();
}

TEST_F(ExportInflux, AFieldTypeConflictSetsTheBatchAsideWithTheAnswer)
{
    InfluxTestServer server;
    ASSERT_TRUE(server.ready());
    ASSERT_TRUE(server.createDatabase("veltra"));
    // The text value below is written at the first frame's time. InfluxDB fixes a field's type for
    // each shard, a range of time, so the conflict arises only if both fall into the same one.
    const testing_support::ShareLog made = testing_support::shareLog(6, 3);
    m_folder.write("pass.kss", made.log);
    // Another program wrote the field as text first.
    ASSERT_EQ(server.post("/write?db=veltra&precision=ms",
                          "veltra2,station=DL1ABC rtc_unix_time=\"text\" " + std::to_string(made.frames[0].receivedMs))
                  .status,
              204);

    // The server answers 400 for the batch. Repeating it could not succeed, so the records are set
    // aside as refused and the run ends with status 1.
    const ExporterRun run = runExporter(influxOptions(server) + QStringList{"pass.kss"}, folder());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("HTTP 400: {\"error\":\"partial write: field type conflict"), std::string::npos)
        << run.err;
    // Needs no log file: it lists what earlier runs set aside, starting with the destination and a
    // tab.
    const ExporterRun listed = runExporter({"--refused", "list"}, folder());
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.find("influx " + server.url() + "/write?db=veltra&precision=ns\t"), 0u) << listed.out;
    EXPECT_NE(listed.err.find("6 frames refused"), std::string::npos) << listed.err;
}

TEST_F(ExportInflux, AKilledBackfillIsCompletedByTheNextRun)
{
    InfluxTestServer server;
    ASSERT_TRUE(server.ready());
    ASSERT_TRUE(server.createDatabase("veltra"));
    // 30000 records make the sending last long enough to be interrupted between the first point
    // and the last.
    const testing_support::ShareLog made = testing_support::shareLog(30000, 10);
    m_folder.write("archive.kss", made.log);
    const QStringList arguments = influxOptions(server) + QStringList{"--quiet", "--share-timeout", "300", "archive.kss"};

    QProcess exporter;
    start(exporter, arguments);
    ASSERT_TRUE(testing_support::waitFor([&] { return pointCount(server) > 0; }));
    // The process gets no chance to clean up, so the next run has just what was already on disk.
    exporter.kill(); // SIGKILL
    ASSERT_TRUE(exporter.waitForFinished());
    // Read only after the process has ended, so that it cannot send more between the count and the
    // check.
    const std::uint64_t beforeKill = pointCount(server);
    ASSERT_LT(beforeKill, made.frames.size()) << "killed too late to tell";

    const ExporterRun rest = runExporter(arguments, folder());
    EXPECT_EQ(rest.status, 0) << rest.err;
    // Records sent before the kill but not yet marked as sent may go out again. They have the same
    // time and station, so InfluxDB overwrites the point and the total is still exact.
    EXPECT_EQ(pointCount(server), made.frames.size());
    std::cout << "[          ] killed with " << beforeKill << " points written\n";
}

} // namespace
} // namespace veltra
