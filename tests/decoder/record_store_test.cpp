#include "decoder/record_store.h"

#include "decoder/telemetry_frame.h"
#include "decoder/log_fixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace veltra {
namespace {

// Enough records to fill several chunks, so every run crosses chunk boundaries.
constexpr std::size_t kManyRecords = 30000;

using testing_support::kMarkerField;

/// A payload whose marker field carries @p marker and whose "+X Temp 0" varies with it.
std::vector<std::uint8_t> markedFrame(std::uint32_t marker)
{
    tools::RawFields raw{};
    raw[kMarkerField] = marker;
    raw[fieldIndex("+X Temp 0")] = 1000 + marker % 900;
    return tools::telemetryFrameContent(raw);
}

void appendMarked(RecordStore& store, std::uint32_t marker)
{
    store.appendPayload(payloadOf(markedFrame(marker)));
}

TEST(RecordStore, DecodesOnRequestExactlyAsAtReception)
{
    RecordStore store;
    EXPECT_FALSE(store.findRecord(1));
    for (std::uint32_t marker = 1; marker <= kManyRecords; ++marker)
        appendMarked(store, marker);
    ASSERT_EQ(store.recordCount(), kManyRecords);

    for (const std::size_t number : {std::size_t{1}, std::size_t{9039}, std::size_t{9040}, kManyRecords}) {
        FieldValues expected{};
        ASSERT_TRUE(decodeTelemetryFrame(markedFrame(static_cast<std::uint32_t>(number)), expected));
        EXPECT_EQ(store.values(number), expected) << number;
        EXPECT_EQ(store.record(number).values, expected) << number;
    }
    EXPECT_FALSE(store.findRecord(0));
    EXPECT_FALSE(store.findRecord(kManyRecords + 1));
}

TEST(RecordStore, ColumnMatchesTheRecordsOverAnyRange)
{
    RecordStore store;
    for (std::uint32_t marker = 1; marker <= kManyRecords; ++marker)
        appendMarked(store, marker);
    const struct {
        std::size_t field;
        std::size_t first;
        std::size_t count;
    } cases[] = {
        {89, 1, kManyRecords}, // the conversion with a square root, over every chunk
        {1, 9030, 20},         // across one chunk boundary
        {0, kManyRecords, 1},
        {110, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " from " << c.first);
        std::vector<double> column(c.count, -1);
        store.column(c.field, c.first, column);
        for (std::size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(column[i], store.values(c.first + i)[c.field]) << "record " << c.first + i;
    }
}

TEST(RecordStore, TimeTextDatesTheRecordsThatFollowIt)
{
    // Texts in the usual form are kept as a number, any other text as it is:
    // either way each record gives back exactly the text in force.
    const char* const texts[] = {
        nullptr,                        // no time frame yet
        "2026-03-14 10:00:00.412 UTC",
        "2026-03-14 10:00:10.412 UTC",
        "\tno time here",
        "\tno time here",
        "2026-02-30 10:00:00.000 UTC",  // no such day: kept as text
        "1970-01-01 00:00:00.000 UTC",
        "",
    };
    RecordStore store;
    store.setTimeText("never used by a record");
    store.setTimeText({});
    for (const char* text : texts) {
        if (text)
            store.setTimeText(text);
        appendMarked(store, 1);
    }
    for (std::size_t number = 1; number <= std::size(texts); ++number)
        EXPECT_EQ(store.timeText(number), texts[number - 1] ? texts[number - 1] : "") << number;
    EXPECT_EQ(store.record(2).timeText, texts[1]);
}

TEST(RecordStore, SnapshotKeepsItsRecordsWhileTheStoreGrowsAndStartsOver)
{
    RecordStore store;
    store.setTimeText("first");
    for (std::uint32_t marker = 1; marker <= 10000; ++marker)
        appendMarked(store, marker);
    const RecordSnapshot snapshot = store.snapshot();

    store.setTimeText("second");
    for (std::uint32_t marker = 10001; marker <= 12000; ++marker)
        appendMarked(store, marker);
    EXPECT_EQ(snapshot.recordCount(), 10000u);
    EXPECT_EQ(store.recordCount(), 12000u);

    EXPECT_EQ(snapshot.values(10000)[kMarkerField], 10000);
    EXPECT_EQ(store.values(10001)[kMarkerField], 10001);
    EXPECT_EQ(store.timeText(10001), "second");

    store.clear();
    EXPECT_EQ(store.recordCount(), 0u);
    appendMarked(store, 5);
    EXPECT_EQ(store.recordCount(), 1u);
    EXPECT_EQ(store.timeText(1), "") << "a cleared store forgets its time text";
    EXPECT_EQ(snapshot.values(9999)[kMarkerField], 9999);
    EXPECT_EQ(snapshot.timeText(9999), "first");
}

} // namespace
} // namespace veltra
