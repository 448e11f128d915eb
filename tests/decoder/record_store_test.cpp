#include "decoder/record_store.h"

#include <gtest/gtest.h>

namespace veltra {
namespace {

void fill(RecordStore& store, int count, double first)
{
    for (int i = 0; i < count; ++i)
        store.appendRecord().values[0] = first + i;
}

TEST(RecordStore, GrowsWithoutMovingRecordsAndReadsNothingBeyondThem)
{
    RecordStore store;
    EXPECT_EQ(store.findRecord(1), nullptr);
    fill(store, 1, 1);
    const TelemetryRecord* firstRecord = &store.record(1);
    fill(store, 2999, 2);

    EXPECT_EQ(store.recordCount(), 3000u);
    EXPECT_EQ(&store.record(1), firstRecord);
    for (const std::size_t number : {1u, 1024u, 1025u, 3000u})
        EXPECT_EQ(store.record(number).values[0], static_cast<double>(number));
    EXPECT_EQ(store.findRecord(0), nullptr);
    EXPECT_EQ(store.findRecord(3001), nullptr);
}

TEST(RecordStore, StartsOverWithZeroedRecordsAfterClear)
{
    RecordStore store;
    for (int i = 0; i < 10; ++i) {
        TelemetryRecord& record = store.appendRecord();
        record.values.fill(7);
        record.timeText = std::make_shared<const std::string>("2026-03-14 10:00:00.412 UTC");
    }
    store.clear();
    EXPECT_EQ(store.recordCount(), 0u);
    const TelemetryRecord& fresh = store.appendRecord();
    EXPECT_EQ(store.recordCount(), 1u);
    for (const double value : fresh.values)
        EXPECT_EQ(value, 0.0);
    EXPECT_EQ(fresh.timeTextView(), "");
}

TEST(RecordStore, AppendsAnotherStoreBehindItsOwnRecords)
{
    RecordStore store;
    fill(store, 3, 1);
    RecordStore more;
    fill(more, 1500, 4);
    store.append(std::move(more));
    ASSERT_EQ(store.recordCount(), 1503u);
    EXPECT_EQ(store.record(4).values[0], 4);
    EXPECT_EQ(store.record(1503).values[0], 1503);
    EXPECT_EQ(more.recordCount(), 0u);

    RecordStore empty;
    empty.append(std::move(store));
    EXPECT_EQ(empty.recordCount(), 1503u);
    EXPECT_EQ(empty.record(1503).values[0], 1503);
    EXPECT_EQ(store.recordCount(), 0u);
}

} // namespace
} // namespace veltra
