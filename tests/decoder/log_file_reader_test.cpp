/*
 * Writes small KISS logs into a temporary folder, decodes them with decodeLogFile and checks both
 * what reached the sink and what the returned FileSummary says. Most tests use a RecordStore as
 * the sink and tell its records apart by the marker field; one brings its own FrameSink to alter
 * the file during the read. Besides framing and time texts, they cover unreadable paths, warnings,
 * progress, stopping and a store that cannot grow. DecodeOptions carries the callbacks, the stop
 * token and the switch for frame reports.
 */
#include "decoder/log_file_reader.h"

#include "decoder/log_fixtures.h"
#include "decoder/record_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace veltra {
namespace {

using testing_support::kMarkerField;
using testing_support::markedFrame;
using testing_support::TempFolder;
using tools::KissLogBuilder;

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<std::uint8_t> bytes(std::initializer_list<std::uint8_t> list) { return list; }

/// A frame's content between its FENDs, without the FENDs.
std::vector<std::uint8_t> inner(const std::vector<std::uint8_t>& content)
{
    // kissEncode puts a FEND at each end. Escapes in between stay encoded, so the result can be
    // set between FENDs that a test places itself, shared ones included.
    auto encoded = tools::kissEncode(content);
    return {encoded.begin() + 1, encoded.end() - 1};
}

struct FramingCase {
    const char* name;
    std::vector<std::uint8_t> log;
    std::vector<double> markers; // field 1 of each record, in order
    // The counts are filled by position and default to 0: 0, 0, 1 after the markers means one
    // malformed frame.
    std::uint64_t timeFrames = 0;
    std::uint64_t skippedShort = 0;
    std::uint64_t malformed = 0;
    std::uint64_t cutOff = 0;
};

TEST(DecodeLogFile, FramesFollowKiss)
{
    const auto f1 = tools::kissEncode(markedFrame(1));
    const auto f2 = tools::kissEncode(markedFrame(2));
    const auto shortFrame = tools::kissEncode(std::vector<std::uint8_t>(40, 0x07));
    const auto escaped = tools::kissEncode(markedFrame(0xDBC0));   // payload bytes C0 DB
    const auto unescaped = tools::kissEncode(markedFrame(0xDDDC)); // payload bytes DC DD
    auto broken = inner(markedFrame(3));
    // The bytes are overwritten after encoding, because kissEncode would have turned a FESC in the
    // content into a valid escape. 0x41 is neither TFEND nor TFESC, so frame 3 must vanish whole.
    broken[40] = kFesc;
    broken[41] = 0x41;

    // The noise ends in a FESC right before a FEND and still counts as nothing, since no frame has
    // begun. A frame that lacks just its closing FEND counts as cut off, even though all its
    // content is there.
    const FramingCase cases[] = {
        {"own FENDs", concat({f1, f2}), {1, 2}},
        {"shared FEND", concat({bytes({kFend}), inner(markedFrame(1)), bytes({kFend}), inner(markedFrame(2)),
                                bytes({kFend})}),
         {1, 2}},
        {"FEND FEND is no frame", concat({bytes({kFend, kFend}), f1, bytes({kFend, kFend}), f2}), {1, 2}},
        {"noise before the first FEND", concat({bytes({0x41, 0x42, kFesc}), f1}), {1}},
        {"escaped FEND and FESC", escaped, {0xDBC0}},
        {"TFEND and TFESC alone are data", unescaped, {0xDDDC}},
        {"broken escape drops its frame", concat({bytes({kFend}), broken, bytes({kFend}), f2}), {2}, 0, 0, 1},
        {"short frame is skipped", concat({f1, shortFrame, f2}), {1, 2}, 0, 1},
        {"frame cut by the end of the file", concat({f1, bytes({kFend}), inner(markedFrame(2))}), {1}, 0, 0, 0, 1},
        {"closing FEND is the last byte", concat({f1, f2}), {1, 2}},
        {"empty file", {}, {}},
    };
    TempFolder folder;
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so that record numbers start at 1 again and the markers line
        // up.
        RecordStore store;
        const FileSummary summary = decodeLogFile(folder.write("log.kss", KissLogBuilder().bytes(c.log)), store);
        std::vector<double> markers;
        for (std::size_t n = 1; n <= store.recordCount(); ++n)
            markers.push_back(store.record(n).values[kMarkerField]);
        EXPECT_EQ(markers, c.markers);
        EXPECT_EQ(summary.records, c.markers.size());
        EXPECT_EQ(summary.timeFrames, c.timeFrames);
        EXPECT_EQ(summary.skippedShort, c.skippedShort);
        EXPECT_EQ(summary.droppedMalformed, c.malformed);
        EXPECT_EQ(summary.cutOff, c.cutOff);
        EXPECT_FALSE(summary.readFailed);
    }
}

TEST(DecodeLogFile, TimeTextHoldsUntilTheNextTimeFrameOfTheSameFile)
{
    TempFolder folder;
    KissLogBuilder first;
    first.frame(markedFrame(1))
        .timeText("2026-03-14 10:00:00.412 UTC")
        .frame(markedFrame(2))
        .frame(markedFrame(3))
        .timeText("no time here")
        .frame(markedFrame(4));
    KissLogBuilder second;
    second.frame(markedFrame(5));

    RecordStore store;
    const FileSummary summary = decodeLogFile(folder.write("a.kss", first), store);
    decodeLogFile(folder.write("b.kss", second), store);

    EXPECT_EQ(summary.timeFrames, 2u);
    ASSERT_EQ(store.recordCount(), 5u);
    EXPECT_EQ(store.record(1).timeText, "");
    EXPECT_EQ(store.record(2).timeText, "2026-03-14 10:00:00.412 UTC");
    EXPECT_EQ(store.record(3).timeText, "2026-03-14 10:00:00.412 UTC");
    // Without a UTC in it the whole frame becomes the text, including the tab, byte 9, that the
    // frame starts with.
    EXPECT_EQ(store.record(4).timeText, "\tno time here");
    EXPECT_EQ(store.record(5).timeText, "") << "a time text never reaches the next file";
    EXPECT_EQ(store.record(5).values[kMarkerField], 5);
}

TEST(DecodeLogFile, ShortFramesNeverLendBytesToRecords)
{
    tools::RawFields full{};
    // Gives each field of the first record a raw value other than 0, so that bytes left in a
    // buffer would show in the second record, where all fields but the marker are 0.
    full.fill(0x77);
    TempFolder folder;
    KissLogBuilder log;
    log.telemetry(full).bytes(tools::kissEncode(std::vector<std::uint8_t>(100, 0x00))).frame(markedFrame(9));

    RecordStore store;
    decodeLogFile(folder.write("log.kss", log), store);
    ASSERT_EQ(store.recordCount(), 2u);
    EXPECT_EQ(store.record(2).values[kMarkerField], 9);
    EXPECT_EQ(store.record(2).values[fieldIndex("Cove Num Failures")], 0) << "no byte of the first frame may reach the second record";
}

TEST(DecodeLogFile, UnreadableFileNamesFileAndReason)
{
    TempFolder folder;
    const std::string fifo = folder.file("pipe.kss");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each path must give one warning even though frame reports are off. The reason is searched
    // for as a part of the detail; the first two are the system's own error texts.
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {folder.file("missing.kss"), "No such file or directory"},
        {folder.path().string(), "Is a directory"},
        {"/dev/zero", "not a regular file"}, // would be read for ever
        {fifo, "not a regular file"},        // no writer: would block in open()
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RecordStore store;
        const FileSummary summary = decodeLogFile(c.path, store);
        EXPECT_TRUE(summary.readFailed);
        ASSERT_EQ(summary.warnings.size(), 1u);
        EXPECT_EQ(summary.warnings[0].kind, WarningKind::FileUnreadable);
        EXPECT_EQ(summary.warnings[0].file, c.path);
        EXPECT_NE(summary.warnings[0].detail.find(c.reason), std::string::npos) << summary.warnings[0].detail;
        EXPECT_EQ(store.recordCount(), 0u);
    }
}

TEST(DecodeLogFile, ReportsEveryFrameThatIsNoRecordWhenAsked)
{
    TempFolder folder;
    KissLogBuilder log;
    // One good frame, one of 3 bytes, and one with a broken escape, as 02 may not follow a FESC.
    log.frame(markedFrame(1)).frame(std::vector<std::uint8_t>{0x00, 0x86, 0xA2}).bytes(bytes({kFend, 0x01, kFesc, 0x02, kFend}));
    const std::string path = folder.write("log.kss", log);

    RecordStore store;
    EXPECT_TRUE(decodeLogFile(path, store).warnings.empty()) << "silent unless asked";

    DecodeOptions options;
    options.reportFrames = true;
    const FileSummary summary = decodeLogFile(path, store, options);
    ASSERT_EQ(summary.warnings.size(), 2u);
    EXPECT_EQ(summary.warnings[0].kind, WarningKind::FrameTooShort);
    // The offset is that of the frame's opening FEND. Each built frame has its own pair of FENDs,
    // so the short one starts right after the encoded first one.
    EXPECT_EQ(summary.warnings[0].offset, tools::kissEncode(markedFrame(1)).size());
    EXPECT_EQ(summary.warnings[0].detail, "3 bytes: 00 86 A2");
    EXPECT_EQ(summary.warnings[1].kind, WarningKind::FrameMalformed);
}

TEST(DecodeLogFile, ReportsProgressAndStopsWhenAsked)
{
    TempFolder folder;
    KissLogBuilder log;
    for (std::uint32_t i = 0; i < 5000; ++i) // about 1.3 MB: more than one block
        log.frame(markedFrame(i));
    const std::string path = folder.write("log.kss", log);

    std::uint64_t lastRead = 0;
    std::uint64_t size = 0;
    DecodeOptions options;
    options.onProgress = [&](std::uint64_t read, std::uint64_t total) {
        // Strictly greater: with lastRead starting at 0, the first call must already report bytes,
        // and no later call may repeat a figure.
        EXPECT_GT(read, lastRead);
        lastRead = read;
        size = total;
    };
    RecordStore store;
    EXPECT_EQ(decodeLogFile(path, store, options).records, 5000u);
    EXPECT_EQ(lastRead, log.data().size());
    EXPECT_EQ(size, log.data().size());

    std::stop_source stop;
    // Asks for the stop at the first report of progress. Records decoded by then must stay, and
    // the log has to be longer than one block, or nothing would be left undecoded.
    options.onProgress = [&](std::uint64_t, std::uint64_t) { stop.request_stop(); };
    options.stopToken = stop.get_token();
    RecordStore stopped;
    const FileSummary summary = decodeLogFile(path, stopped, options);
    EXPECT_TRUE(summary.stopped);
    EXPECT_GT(stopped.recordCount(), 0u);
    EXPECT_LT(stopped.recordCount(), 5000u);
}

TEST(DecodeLogFile, KeepsTheRecordsSoFarWhenTheStoreCannotGrow)
{
    TempFolder folder;
    KissLogBuilder log;
    // Markers start at 1, so record n carries marker n. The last check relies on this to show that
    // the last record kept is whole.
    for (std::uint32_t i = 1; i <= 20000; ++i)
        log.frame(markedFrame(i));
    const std::string path = folder.write("big.kss", log);

    struct LimitGuard {
        // The limit is static and so outlives this test's store. The destructor lifts it even when
        // an ASSERT leaves the test early.
        ~LimitGuard() { RecordStore::setMemoryLimit(SIZE_MAX); }
    } guard;
    RecordStore store;
    RecordStore::setMemoryLimit(std::size_t{3} << 20); // room for one chunk of records
    const FileSummary summary = decodeLogFile(path, store);

    EXPECT_TRUE(summary.outOfMemory);
    EXPECT_TRUE(summary.failed());
    ASSERT_FALSE(summary.warnings.empty());
    EXPECT_EQ(summary.warnings[0].kind, WarningKind::OutOfMemory);
    EXPECT_EQ(summary.warnings[0].detail, "out of memory after " + std::to_string(store.recordCount()) + " records of " + path);
    EXPECT_GT(store.recordCount(), 0u);
    EXPECT_LT(store.recordCount(), 20000u);
    EXPECT_EQ(store.values(store.recordCount())[1], static_cast<double>(store.recordCount()));
}

TEST(DecodeLogFile, KeepsABoundedNumberOfWarningsOrHandsEachOnAsMet)
{
    TempFolder folder;
    KissLogBuilder log;
    // Each FEND closes the 1-byte frame before it and opens the next. The one added after the loop
    // closes the last frame, which would otherwise count as cut off.
    for (std::size_t i = 0; i < kMaxKeptWarnings + 500; ++i)
        log.bytes(bytes({kFend, 0x01}));
    log.bytes(bytes({kFend}));
    const std::string path = folder.write("noise.kss", log);
    RecordStore store;

    DecodeOptions kept;
    kept.reportFrames = true;
    const FileSummary summary = decodeLogFile(path, store, kept);
    // The counter goes on past the limit; just the list of warnings stops growing.
    EXPECT_EQ(summary.skippedShort, kMaxKeptWarnings + 500);
    EXPECT_EQ(summary.warnings.size(), kMaxKeptWarnings);

    std::size_t handed = 0;
    // With onWarning set, the reports come without reportFrames, are not limited in number and
    // leave the summary's list empty.
    DecodeOptions streamed;
    streamed.onWarning = [&](const DecodeWarning& warning) {
        EXPECT_EQ(warning.kind, WarningKind::FrameTooShort);
        ++handed;
    };
    EXPECT_TRUE(decodeLogFile(path, store, streamed).warnings.empty());
    EXPECT_EQ(handed, kMaxKeptWarnings + 500);
}

// Changes the file it is fed from once, at its first record: as a recorder
// appending to the log would, or one that starts it over.
class ChangingSink final : public FrameSink {
public:
    ChangingSink(std::string path, bool grow) : m_path(std::move(path)), m_grow(grow) {}
    void setTimeText(std::string_view) override {}
    void appendPayload(PayloadView) override
    {
        // exchange sets the flag and returns its old value, so just the first payload gets past
        // this line.
        if (std::exchange(m_changed, true))
            return;
        // The temporary stream is closed at the end of its statement, so the 3 MiB are handed to
        // the file before the reader goes on.
        if (m_grow)
            std::ofstream(m_path, std::ios::binary | std::ios::app) << std::string(3 << 20, 'x');
        else
            std::filesystem::resize_file(m_path, 1000);
    }

private:
    std::string m_path;
    bool m_grow;
    bool m_changed = false;
};

TEST(DecodeLogFile, TellsWhenTheFileChangedSizeWhileItWasRead)
{
    TempFolder folder;
    KissLogBuilder log;
    for (std::uint32_t i = 0; i < 10000; ++i) // about 2.6 MB: several blocks
        log.frame(markedFrame(i));
    for (const bool grow : {true, false}) {
        SCOPED_TRACE(grow ? "grown" : "truncated");
        // Written anew in each round, because the round before left the file at another size.
        const std::string path = folder.write("changing.kss", log);
        ChangingSink sink(path, grow);
        DecodeOptions options;
        // The total handed over has to keep up with a growing file, or the bytes read would pass
        // it.
        options.onProgress = [](std::uint64_t read, std::uint64_t size) { EXPECT_LE(read, size) << "over 100 %"; };
        const FileSummary summary = decodeLogFile(path, sink, options);
        EXPECT_EQ(summary.sizeAtOpen, log.data().size());
        // A grown file is read to its new end, 3145728 bytes beyond the size at opening, and a
        // truncated one gives fewer bytes than that size. Neither counts as a failure.
        if (grow)
            EXPECT_EQ(summary.bytesRead, log.data().size() + (3 << 20));
        else
            EXPECT_LT(summary.bytesRead, log.data().size());
        EXPECT_FALSE(summary.failed());
    }
}

} // namespace
} // namespace veltra
