// veltra-make-sample: its arguments, and a log written in blocks that reads as one.

#include "decoder/frame_sink.h"
#include "decoder/log_file_reader.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

namespace veltra {
namespace {

// Runs the sample maker as a child process inside a fresh folder and judges it by its exit status,
// by what it prints and by the files it leaves. One test feeds it arguments it must refuse and
// looks for an empty folder afterwards; the other has it write a log and reads that back with the
// real decoder, counting payloads in a sink of its own.
struct Made {
    int status;
    std::string out;
    std::string err;
};

Made make(const QStringList& arguments, const testing_support::TempFolder& folder)
{
    QProcess program;
    // Relative names such as out.kss resolve against this folder, so a file written by mistake
    // would show up in the test's check for emptiness.
    program.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    program.start(VELTRA_MAKE_SAMPLE_PROGRAM, arguments);
    EXPECT_TRUE(program.waitForFinished(120000));
    return {testing_support::exitOf(program), program.readAllStandardOutput().toStdString(),
            program.readAllStandardError().toStdString()};
}

// Counts the records.
class RecordCounter final : public FrameSink {
public:
    void setTimeText(std::string_view) override {}
    // Counts calls only and never looks at the payload, so the total can be set against the
    // reader's own count.
    void appendPayload(PayloadView) override { ++records; }
    std::uint64_t records = 0;
};

TEST(MakeSample, RefusesWhatItDoesNotKnowAndWritesNothingThen)
{
    const testing_support::TempFolder folder;
    const struct {
        QStringList arguments;
        int status;
        const char* said; ///< on standard error, or on standard output for --help
    } rows[] = {
        {{"--help"}, 0, "usage: veltra-make-sample [--frames N] [--passes P] [--random] OUT.kss\n"},
        {{"--frobnicate", "out.kss"}, 2, "veltra-make-sample: --frobnicate: unknown option\n"},
        {{"--frames", "-3", "out.kss"}, 2, "veltra-make-sample: --frames -3: not a number of frames from 0 to 1000000000\n"},
        {{"--passes", "0", "out.kss"}, 2, "veltra-make-sample: --passes 0: not a number of passes from 1 to 100000\n"},
        {{"--frames"}, 2, "veltra-make-sample: --frames needs N\n"},
        {{"a.kss", "out.kss"}, 2, "veltra-make-sample: out.kss: one too many arguments\n"},
        {{}, 2, "veltra-make-sample: no OUT.kss given\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        const Made made = make(row.arguments, folder);
        EXPECT_EQ(made.status, row.status);
        // Only the beginning is compared, so further text may follow the expected line.
        EXPECT_TRUE((row.status == 0 ? made.out : made.err).starts_with(row.said)) << made.out << made.err;
        EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "nothing written";
    }
}

TEST(MakeSample, ALogWrittenInBlocksHoldsEveryFrameOfEveryPass)
{
    // 25001 does not divide by 3: three passes of 8333 make 24999, so the two frames left over
    // must not get lost.
    const testing_support::TempFolder folder;
    // More frames than one block holds, in passes that straddle the blocks.
    const Made made = make({"--frames", "25001", "--passes", "3", "archive.kss"}, folder);
    ASSERT_EQ(made.status, 0) << made.err;
    RecordCounter counter;
    const FileSummary summary = decodeLogFile(folder.file("archive.kss"), counter);
    EXPECT_EQ(summary.records, 25001u);
    // The counts are unsigned, so a sum of zero means no record was cut off, malformed or too
    // short.
    EXPECT_EQ(summary.cutOff + summary.droppedMalformed + summary.skippedShort, 0u);
    EXPECT_EQ(counter.records, 25001u);
}

} // namespace
} // namespace veltra
