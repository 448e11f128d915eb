// Records as lines of InfluxDB's line protocol, written to a real influxd and
// read back through its query API: every value exact, every time exact, one
// point per record though records share their reception time, whichever
// outbox sends them.

#include "decoder/telemetry_frame.h"
#include "kiss_log_builder.h"
#include "outbox/influx_destination.h"
#include "outbox/influx_line.h"
#include "sharing/field_names.h"
#include "support/influx_test_server.h"
#include "support/share_fixtures.h"
#include "support/temp_folder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace veltra::share {
namespace {

struct Record {
    FieldValues values{};
    NoValueFlags noValue;
};

// Raw values of every size, and a broken sensor in the last record.
std::vector<Record> records(std::size_t count)
{
    std::mt19937 random(2026);
    std::vector<Record> made(count);
    for (std::size_t i = 0; i < count; ++i) {
        tools::RawFields raw{};
        for (std::size_t field = 0; field < kFieldCount; ++field)
            raw[field] = static_cast<std::uint32_t>(random()) >> (32 - 8 * readerWidth(kFieldTable[field].reader));
        for (std::size_t field = 0; field < kFieldCount; ++field)
            if (canLackValue(field))
                raw[field] %= 10386; // a reading, but for the one below
        if (i + 1 == count)
            raw[fieldIndex("+X Temp 0")] = 60000;
        decodePayload(payloadOf(tools::telemetryFrameContent(raw)), made[i].values, made[i].noValue);
    }
    return made;
}

TEST(InfluxServer, RecordsOfOneReceptionTimeArriveWholeAndExact)
{
    testing_support::InfluxTestServer server;
    ASSERT_TRUE(server.ready());
    ASSERT_TRUE(server.createDatabase("veltra"));

    constexpr std::uint64_t kReceivedMs = 1'773'482'400'123;
    const std::vector<Record> sent = records(3);
    std::string lines;
    for (std::size_t i = 0; i < sent.size(); ++i)
        appendInfluxLine(lines, sent[i].values, sent[i].noValue, "DL1ABC", kReceivedMs, static_cast<std::uint32_t>(i));
    // The user's URL says milliseconds; the lines are in nanoseconds.
    const std::string write = influxWriteUrl(server.url() + "/write?db=veltra&precision=ms");
    const testing_support::InfluxAnswer written = server.post(write.substr(server.url().size()), lines);
    ASSERT_EQ(written.status, 204) << written.body;

    const testing_support::InfluxAnswer read = server.query("veltra", "SELECT * FROM veltra2");
    ASSERT_EQ(read.status, 200) << read.body;
    const QJsonObject series =
        QJsonDocument::fromJson(QByteArray::fromStdString(read.body))["results"][0]["series"][0].toObject();
    const QJsonArray columns = series["columns"].toArray();
    const QJsonArray rows = series["values"].toArray();
    ASSERT_EQ(rows.size(), 3) << "one point per record: " << read.body.substr(0, 300);
    EXPECT_EQ(columns.size(), static_cast<qsizetype>(kFieldCount + 2)) << "time, the station and every field";
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonArray row = rows[i].toArray();
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QString column = columns[c].toString();
            if (column == QLatin1String("time")) {
                // Past 2^53 a JSON number is no exact integer: the time is read in the text.
                EXPECT_NE(read.body.find("[" + std::to_string(kReceivedMs * 1'000'000 + static_cast<std::uint64_t>(i)) + ","),
                          std::string::npos);
                continue;
            }
            if (column == QLatin1String("station")) {
                EXPECT_EQ(row[c].toString(), QStringLiteral("DL1ABC"));
                continue;
            }
            std::size_t field = kFieldCount;
            for (std::size_t f = 0; f < kFieldCount; ++f)
                if (QString::fromLatin1(fieldName(f)) == column)
                    field = f;
            ASSERT_LT(field, kFieldCount) << column.toStdString();
            const Record& record = sent[static_cast<std::size_t>(i)];
            if (record.noValue[field])
                EXPECT_TRUE(row[c].isNull()) << column.toStdString() << ": no value is no 0";
            else
                EXPECT_EQ(row[c].toDouble(), record.values[field]) << column.toStdString();
        }
    }
}

// Sends what waits in an outbox of its own in @p folder to @p server, as a sender would.
void sendThroughOutbox(const testing_support::TempFolder& folder,
                       const testing_support::InfluxTestServer& server, const std::vector<SharedFrame>& frames)
{
    const InfluxDestination destination({server.url() + "/write?db=veltra", "", "DL1ABC"});
    std::string error;
    const std::unique_ptr<Outbox> outbox =
        Outbox::openDestination(folder.file("outbox.sqlite"), destination.key(), error);
    ASSERT_TRUE(outbox) << error;
    ASSERT_TRUE(outbox->queue(frames));
    HttpRequest request;
    destination.request(outbox->waiting(frames.size()), request);
    const std::string path = request.url.substr(server.url().size());
    const testing_support::InfluxAnswer written = server.post(path, request.body);
    ASSERT_EQ(written.status, 204) << written.body;
}

TEST(InfluxServer, ARecordHasOnePointWhicheverOutboxSendsIt)
{
    testing_support::InfluxTestServer server;
    ASSERT_TRUE(server.ready());
    ASSERT_TRUE(server.createDatabase("veltra"));

    // Ten records of one reception time: a station's outbox has the first
    // five, a backfill from another has the rest and the third once more.
    const std::vector<SharedFrame> group =
        testing_support::shareLog(10, 10, 1'773'482'400'412, 0, 1'773'482'400).frames;
    std::vector<SharedFrame> backfill(group.begin() + 5, group.end());
    backfill.push_back(group[2]);
    testing_support::TempFolder station;
    testing_support::TempFolder desktop;
    sendThroughOutbox(station, server, {group.begin(), group.begin() + 5});
    sendThroughOutbox(desktop, server, backfill);

    const testing_support::InfluxAnswer read = server.query("veltra", "SELECT rtc_unix_time FROM veltra2");
    ASSERT_EQ(read.status, 200) << read.body;
    const QJsonDocument answer = QJsonDocument::fromJson(QByteArray::fromStdString(read.body));
    const QJsonArray rows = answer["results"][0]["series"][0]["values"].toArray();
    std::set<double> clocks;
    for (const QJsonValue row : rows)
        clocks.insert(row.toArray()[1].toDouble());
    EXPECT_EQ(rows.size(), 10) << "one point per record: " << read.body;
    EXPECT_EQ(clocks.size(), 10u) << "none overwrote another";
}

} // namespace
} // namespace veltra::share
