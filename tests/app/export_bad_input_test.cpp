// veltra-export against the bad-input table and outputs that cannot be written.

#include "exporter_run.h"
#include "decoder/log_file_reader.h"
#include "export/csv_writer.h"
#include "support/bad_inputs.h"
#include "support/kiss_test_server.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <unistd.h>

namespace veltra {
namespace {

using testing_support::contentOf;
using testing_support::TempFolder;

QString q(const std::string& text) { return QString::fromStdString(text); }

/// "127.0.0.1:port" where nothing listens, for as long as the test runs.
std::string closedPort()
{
    // Static, so the port stays reserved until the process ends and each call names the same one.
    static const testing_support::ReservedPort reserved;
    return "127.0.0.1:" + std::to_string(reserved.port());
}

// Counts newlines, so a last line without one is not counted. A CSV of three records gives 4, the
// header included.
std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// The peak allowed to the exporter: 65536 KiB, or 64 MiB, however large its input is.
constexpr long kFlatMemoryKilobytes = 64 * 1024;

// Gives each test a folder of its own with good.kss, a log of three records. The exporter is run
// with this folder as its working folder, so relative output names land here and go away with it.
class ExportBadInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        tools::KissLogBuilder good;
        good.frame(testing_support::markedFrame(10)).frame(testing_support::markedFrame(11)).frame(testing_support::markedFrame(12));
        m_good = m_folder.write("good.kss", good);
    }
    QString folder() const { return q(m_folder.path().string()); }

    TempFolder m_folder;
    std::string m_good;
};

// Puts each bad input in front of the good log in one run. Whatever the first file does, the run
// must finish, name that file, and go on to decode the second.
TEST_F(ExportBadInput, EveryRowIsGotThroughAndNamedWhereRefused)
{
    for (const testing_support::BadInput& row : testing_support::makeBadInputs(m_folder)) {
        SCOPED_TRACE(row.name);
        const std::string csv = m_folder.file("out.csv");
        const ExporterRun run = runExporter({"--csv", q(csv), q(row.path), q(m_good)}, folder());
        ASSERT_TRUE(run.finished);
        // An empty reason marks an input that is odd but readable: the run succeeds and the file
        // gets its summary line. With a reason the run fails with status 1 and the message carries
        // that reason after the path.
        if (row.reason.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.err.find(row.path + ": "), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(row.path + ": " + row.reason), std::string::npos) << run.err;
        }
        // Rows without a known record count leave the CSV unchecked. A refused row can have a
        // count too: the records it yielded before the refusal must still be in the CSV.
        if (row.records) {
            if (row.reason.empty()) {
                EXPECT_NE(run.err.find(row.path + ": " + std::to_string(*row.records) + " records"), std::string::npos);
            }
            // One header line, the row's own records and the three of good.kss: a row of 2 records
            // makes 6 lines.
            EXPECT_EQ(lineCount(contentOf(csv)), 1 + *row.records + 3);
        }
        EXPECT_NE(run.err.find(m_good + ": 3 records"), std::string::npos) << "the next file is decoded";
        // A negative peak means that no measurement was made, so the limit is then not tested.
        if (row.large && run.peakKilobytes >= 0) {
            EXPECT_LT(run.peakKilobytes, kFlatMemoryKilobytes);
        }
    }
}

// Root reads and writes anything: permission rows run the exporter as nobody.
ExporterRun runAsNobody(QStringList arguments, const QString& workingFolder)
{
    QString program = QStringLiteral(VELTRA_EXPORT_PROGRAM);
    // Run by an ordinary user, the exporter is started directly. Root goes through setpriv, whose
    // own options must come first, then the program, then the program's arguments.
    if (::geteuid() == 0) {
        // The supplementary groups are cleared as well, since the new user would otherwise keep
        // whatever access root's groups give.
        arguments = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + arguments;
        program = QStringLiteral("/usr/bin/setpriv");
    }
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60000);
    EXPECT_TRUE(finished);
    return {testing_support::exitOf(process), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString(), finished};
}

TEST_F(ExportBadInput, PermissionsAreMetWithTheirReason)
{
    if (::geteuid() == 0 && !std::filesystem::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "running as root, and setpriv is missing to drop the privileges that read any file";
    // The other user must be able to enter this folder, or the refusal would come from the folder
    // and not from the locked file.
    std::filesystem::permissions(m_folder.path(), std::filesystem::perms::all);
    // The copy is made while it can still be written; only then are its permissions taken away.
    const std::string locked = m_folder.write("locked.kss", contentOf(m_good));
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const ExporterRun unreadable = runAsNobody({"--csv", "-", q(locked), q(m_good)}, folder());
    EXPECT_EQ(unreadable.status, 1) << unreadable.err;
    EXPECT_NE(unreadable.err.find(locked + ": cannot open file: Permission denied"), std::string::npos) << unreadable.err;
    // The header and the three records of good.kss, although the file before it could not be
    // opened.
    EXPECT_EQ(lineCount(unreadable.out), 4u) << "the readable file is exported";

    const std::filesystem::path shut = m_folder.path() / "shut";
    std::filesystem::create_directory(shut);
    const std::string csv = m_folder.write("shut/all_veltra.csv", std::string_view("old"));
    std::filesystem::permissions(shut, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    const ExporterRun unwritable = runAsNobody({"--csv", q(csv), q(m_good)}, folder());
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot write " + csv + ": Permission denied"), std::string::npos) << unwritable.err;
    EXPECT_EQ(contentOf(csv), "old");
}

// Gives the CSV a 64 KiB file system of its own, so the disk fills while the exporter writes and
// the real disk is left alone. Mounting needs privileges, without which the test is skipped.
TEST_F(ExportBadInput, FullDiskKeepsTheOldCsvAndSaysSo)
{
    const std::filesystem::path small = m_folder.path() / "small";
    std::filesystem::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a 64 KiB tmpfs cannot be mounted here: " << std::strerror(errno);
    // Unmounts on each way out of the test body, an early return by an assertion included. Being
    // local, it runs before the fixture removes the folder that holds the mount point.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{small.string()};

    tools::KissLogBuilder log;
    // The 3000 records need far more than the 64 KiB there are, so the write fails early and not
    // just at the closing of the file.
    for (std::uint32_t i = 0; i < 3000; ++i) // about 1.9 MB of CSV: it fails while the first file is read
        log.frame(testing_support::markedFrame(i));
    const std::string big = m_folder.write("big.kss", log);
    const std::string csv = m_folder.write("small/all_veltra.csv", std::string_view("old export"));
    // A missing file after it must not lend its reason to the full disk.
    const ExporterRun run = runExporter({"--csv", q(csv), q(big), q(m_folder.file("missing.kss"))}, folder());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write " + csv + ": No space left on device"), std::string::npos) << run.err;
    EXPECT_EQ(contentOf(csv), "old export");
    // The one entry left is the old CSV itself. A partly written temporary file would make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(small), {}), 1) << "no temporary file is left";
}

TEST_F(ExportBadInput, ReportPrintsEachWarningAsMetWithFlatMemory)
{
    // Two million frames too short to be records.
    const std::string noise = m_folder.file("short.kss");
    // Even positions hold 0xC0, the KISS frame delimiter, and odd ones 0x01, so each frame has a
    // single byte of content. 4 << 20 is 4,194,304 bytes, which makes 2,097,152 such frames.
    testing_support::writeRepeated(noise, 4 << 20, [](std::size_t i) { return static_cast<char>(i % 2 ? 0x01 : 0xC0); });
    const ExporterRun run = runExporter({"--report", "--csv", "/dev/null", q(noise)}, folder(), "C", false);
    ASSERT_TRUE(run.finished);
    // Frames that are no records are warnings: they do not make the run fail.
    EXPECT_EQ(run.status, 0);
    if (run.peakKilobytes >= 0) {
        EXPECT_LT(run.peakKilobytes, kFlatMemoryKilobytes);
    }
}

// An output that is also an input, or that two outputs share, must be noticed before any file is
// opened for writing, since opening it would already destroy the log.
TEST_F(ExportBadInput, OutputThatIsAnInputIsRefused)
{
    const std::string log = m_folder.write("pass.tlm", contentOf(m_good)); // its report would be pass.tlm itself
    const std::string before = contentOf(log);
    const std::filesystem::path link = m_folder.path() / "link.kss";
    std::filesystem::create_symlink(log, link);
    // The pairs name one file in different ways: by the same path, through a symbolic link, by the
    // report name derived from the log, and as "new.kss" against "./new.kss", which does not exist
    // yet. Comparing the paths as text would miss some of them.
    const struct {
        const char* name;
        QStringList arguments;
        std::string message;
    } cases[] = {
        {"CSV onto the input", {"--csv", q(log), q(log)}, "the CSV " + log + " is the input file " + log},
        {"CSV onto a link to the input", {"--csv", q(link.string()), q(log)}, "is the input file " + log},
        {"TLM report onto the input", {"--csv", "-", "--tlm", "1", q(log)}, "the TLM report " + log + " is the input file " + log},
        {"CSV onto the TLM report", {"--csv", q(m_folder.file("good.tlm")), "--tlm", "1", q(m_good)},
         "the CSV " + m_folder.file("good.tlm") + " is the TLM report " + m_folder.file("good.tlm")},
        {"CSV onto the recording of a live run", {"--connect", q(closedPort()), "--record", "new.kss", "--csv", "./new.kss"},
         "the CSV ./new.kss is the recording new.kss"},
        {"CSV onto an older recording through a link",
         {"--connect", q(closedPort()), "--record", q(log), "--csv", q(link.string())},
         "the CSV " + link.string() + " is the recording " + log},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExporterRun run = runExporter(c.arguments, folder());
        // Status 2 marks a command line that is refused, in contrast to status 1 for a run that
        // started and failed.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(contentOf(log), before);
        // The three entries are good.kss, pass.tlm and link.kss. A recording or CSV begun too
        // early would be a fourth.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.path()), {}), 3)
            << "nothing is read or written before the refusal";
    }
}

// The exporter formats on every core; the window's writer on one. Chance
// frames of random bytes give records of any values.
TEST_F(ExportBadInput, CsvIsTheSingleThreadedWritersToTheByte)
{
    for (const testing_support::BadInput& row : testing_support::makeBadInputs(m_folder)) {
        // Only inputs that the decoder accepts are compared, since the run must succeed for its
        // CSV to count.
        if (!row.reason.empty())
            continue;
        SCOPED_TRACE(row.name);
        const std::string csv = m_folder.file("parallel.csv");
        const ExporterRun run = runExporter({"--quiet", "--csv", q(csv), q(row.path)}, folder());
        ASSERT_EQ(run.status, 0) << run.err;
        // The expected text is made in this process from the same file: decoded into a store and
        // written by writeCsv with a point as the decimal separator.
        RecordStore store;
        decodeLogFile(row.path, store, {});
        std::ostringstream expected;
        writeCsv(expected, store.snapshot(), ".");
        // EXPECT_EQ would print both texts on a difference, and some of these files are large; the
        // record count is enough to find the row.
        EXPECT_TRUE(contentOf(csv) == expected.str()) << store.recordCount() << " records";
    }
}

// No --csv is given, so the output is the default all_veltra.csv in the working folder. A mistyped
// input name must not replace it with a bare header.
TEST_F(ExportBadInput, RunThatReadNothingKeepsTheOldCsv)
{
    const std::string csv = m_folder.write("all_veltra.csv", std::string_view("a good old export\r\n"));
    const ExporterRun run = runExporter({q(m_folder.file("mistyped.kss"))}, folder());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no input file could be read; all_veltra.csv left as it was"), std::string::npos) << run.err;
    EXPECT_EQ(contentOf(csv), "a good old export\r\n");
}

// A writer that renames a finished temporary file onto the given path would replace the link and
// leave archive.csv old. The test requires the opposite: the link remains and its target has the
// new records.
TEST_F(ExportBadInput, CsvOntoALinkWritesItsTarget)
{
    const std::string target = m_folder.write("archive.csv", std::string_view("old"));
    const std::string link = m_folder.file("latest.csv");
    // The link's target is relative, so it must be resolved from the link's folder.
    std::filesystem::create_symlink("archive.csv", link);
    const ExporterRun run = runExporter({"--csv", q(link), q(m_good)}, folder());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(lineCount(contentOf(target)), 4u);
}

// Sets up the obstacles first: a directory where the default CSV would go, another where the
// report of dir.kss would go, and an old good.tlm that the row asking for record 4 must leave
// alone.
TEST_F(ExportBadInput, OutputsThatCannotBeWrittenKeepTheOldFileAndSayWhy)
{
    std::filesystem::create_directory(m_folder.path() / "all_veltra.csv");
    const std::string report = m_folder.write("good.tlm", std::string_view("old report"));
    std::filesystem::copy_file(m_good, m_folder.file("dir.kss"));
    std::filesystem::create_directory(m_folder.path() / "dir.tlm");
    // /dev/full is the Linux device on which each write fails for lack of space, which tests a
    // full disk without a mount. Each row expects the system's own reason after the path.
    const struct {
        const char* name;
        QStringList arguments;
        std::string message;
    } cases[] = {
        {"CSV target is a directory", {q(m_good)}, "cannot write all_veltra.csv: Is a directory"},
        {"disk full", {"--csv", "/dev/full", q(m_good)}, "cannot write /dev/full: No space left on device"},
        {"folder missing", {"--csv", q(m_folder.file("gone/out.csv")), q(m_good)},
         "cannot write " + m_folder.file("gone/out.csv") + ": No such file or directory"},
        {"TLM target is a directory", {"--csv", "-", "--tlm", "1", q(m_folder.file("dir.kss"))},
         "cannot write " + m_folder.file("dir.tlm") + ": Is a directory"},
        {"no such record for the TLM report", {"--csv", "-", "--tlm", "4", q(m_good)},
         "no record 4 for the TLM report: the files hold 3 records"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExporterRun run = runExporter(c.arguments, folder());
        // These runs pass the check of the command line and fail later, hence 1 and not 2.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Record 4 was asked of a log with 3, so the report of good.kss was never due and the old one
    // stays.
    EXPECT_EQ(contentOf(report), "old report");
}

} // namespace
} // namespace veltra
