/*
 * Checks writeFileAtomically against real files in a temporary folder. The callback's output goes
 * to a temporary file beside the target, which takes over the target's name only after the writing
 * has succeeded; an empty return value means success, and other text says why not. Most tests
 * therefore look at three things: the returned text, the target's content and the number of
 * entries left in the folder. Pipes and symbolic links have tests of their own, since a rename
 * over them would destroy them.
 */
#include "export/atomic_file.h"

#include "support/ended_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace veltra {
namespace {

using testing_support::contentOf;
using testing_support::TempFolder;

// A temporary name is the target's name, ".tmp-", a process id and a counter. Only a file of that
// form, for this target, from an ended process and with no lock on it may be removed.
TEST(WriteFileAtomically, RemovesWhatAKilledRunLeftBesideItsTargetAndNothingElse)
{
    TempFolder folder;
    const std::string dead = std::to_string(testing_support::endedProcess());
    // The parent process stands for a writer that is still running.
    const std::string alive = std::to_string(::getppid());
    const std::string leftover = folder.write("out.csv.tmp-" + dead + "-0", std::string_view("half a file"));
    const std::string lockedByAWriter = folder.write("out.csv.tmp-" + dead + "-1", std::string_view("being written"));
    const std::string ofAProcessThatRuns = folder.write("out.csv.tmp-" + alive + "-0", std::string_view("x"));
    const std::string ofAnotherTarget = folder.write("other.csv.tmp-" + dead + "-0", std::string_view("x"));
    const std::string notOurName = folder.write("out.csv.tmp-backup", std::string_view("x"));
    // A writer in another PID namespace, or on another machine, holds its lock.
    const int writer = ::open(lockedByAWriter.c_str(), O_RDONLY | O_CLOEXEC);
    // The lock belongs to this open descriptor, so it must stay open until after the checks. It
    // also holds against other descriptors of the same process, which lets one test play both
    // sides.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    EXPECT_EQ(writeFileAtomically(folder.file("out.csv"), [](std::ostream& out) { out << "new"; }), "");
    EXPECT_FALSE(std::filesystem::exists(leftover));
    // Each of these files differs from the leftover in a single condition: a held lock, a running
    // process, another target, or a suffix that is no process id and counter.
    for (const std::string& kept : {lockedByAWriter, ofAProcessThatRuns, ofAnotherTarget, notOurName})
        EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
    ::close(writer);
}

TEST(WriteFileAtomically, StopBeforeTheRenameKeepsTheOldFile)
{
    TempFolder folder;
    const std::string path = folder.write("out.csv", std::string_view("old"));
    std::stop_source stop;
    const std::string error = writeFileAtomically(path, [&](std::ostream& out) {
        out << "new";
        // The stop is requested after the output is written, with the stream still good, so only a
        // check between the callback and the rename can notice it.
        stop.request_stop();
    }, stop.get_token());
    EXPECT_EQ(error, path + " left as it was: stopped by a signal");
    EXPECT_EQ(contentOf(path), "old");
    // The empty braces become the end iterator, so the distance counts the folder's entries, here
    // the old file alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no temporary file";
}

TEST(WriteFileAtomically, ATemporaryFileReplacedWhileWrittenIsNeverPutInPlace)
{
    // The window's save dialog lists the CSV's temporary file while the CSV is
    // written; a report saved under that name replaces it.
    TempFolder folder;
    const std::string path = folder.write("out.csv", std::string_view("old"));
    std::string temporary;
    const std::string error = writeFileAtomically(path, [&](std::ostream& out) {
        out << "the new CSV";
        // The temporary name holds a process id and a counter, so it is found by its prefix while
        // the outer write is still under way.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().starts_with("out.csv.tmp-"))
                temporary = entry.path().string();
        // A failed ASSERT returns from this callback only; the outer write and the checks after it
        // still run.
        ASSERT_FALSE(temporary.empty());
        // The inner write renames its own file over the outer one's temporary name. The outer
        // stream goes on writing to a file that no longer has that name, and renaming by name
        // would put the report in place of the CSV.
        EXPECT_EQ(writeFileAtomically(temporary, [](std::ostream& report) { report << "a report"; }), "");
    });
    EXPECT_EQ(error, path + " left as it was: its temporary file was replaced");
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_EQ(contentOf(temporary), "a report") << "the file saved there stays";
}

TEST(WriteFileAtomically, ReplacesTheOldFileWhole)
{
    testing_support::TempFolder folder;
    const std::string path = folder.file("all_veltra.csv");
    // The first version is longer than the second, so writing over it without cutting it off would
    // leave a visible tail.
    EXPECT_EQ(writeFileAtomically(path, [](std::ostream& out) { out << "a much longer first version\n"; }), "");
    EXPECT_EQ(writeFileAtomically(path, [](std::ostream& out) { out << "second\n"; }), "");
    EXPECT_EQ(contentOf(path), "second\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1)
        << "no temporary file is left behind";
}

TEST(WriteFileAtomically, FailedWriteKeepsTheOldFileAndSaysWhy)
{
    testing_support::TempFolder folder;
    const std::string path = folder.file("report.tlm");
    ASSERT_EQ(writeFileAtomically(path, [](std::ostream& out) { out << "old"; }), "");

    const std::string error = writeFileAtomically(path, [](std::ostream& out) {
        out << "half of the new";
        // The callback returns normally, so the stream's state is all that tells the writer of the
        // failure.
        out.setstate(std::ios::badbit); // as a full disk would leave it
    });
    EXPECT_TRUE(error.starts_with("cannot write " + path + ": ")) << error;
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(WriteFileAtomically, WritesIntoAPipeInsteadOfReplacingIt)
{
    // As "--csv /dev/null" does; a FIFO shows it without touching the machine's devices.
    testing_support::TempFolder folder;
    const std::string path = folder.file("pipe");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The read end is opened first and without blocking: a blocking open would wait for a writer,
    // and the writer's open would in turn wait for a reader.
    const int readEnd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    EXPECT_EQ(writeFileAtomically(path, [](std::ostream& out) { out << "all records\n"; }), "");
    char received[64];
    const ssize_t got = ::read(readEnd, received, sizeof received);
    ::close(readEnd);
    // read gives -1 on failure; raising that to 0 yields an empty string and a plain mismatch
    // instead of an enormous length.
    EXPECT_EQ(std::string(received, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), "all records\n");
    EXPECT_TRUE(std::filesystem::is_fifo(path)) << "still the pipe, not a file renamed over it";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(WriteFileAtomically, WritesThroughALinkToItsTarget)
{
    testing_support::TempFolder folder;
    std::filesystem::create_directory(folder.path() / "exports");
    const std::string target = (folder.path() / "exports" / "all_veltra.csv").string();
    const std::string link = folder.file("latest.csv");
    // A relative link is resolved from the folder that holds the link, not from the working
    // directory.
    std::filesystem::create_symlink("exports/all_veltra.csv", link);

    EXPECT_EQ(writeFileAtomically(link, [](std::ostream& out) { out << "new\n"; }), "");
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(contentOf(target), "new\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() / "exports"), {}), 1);
}

TEST(WriteFileAtomically, MissingFolderIsNamedWithTheReason)
{
    const std::string path = "/nonexistent-veltra-folder/all_veltra.csv";
    // The message names the path that was asked for, not the temporary file that could not be
    // created.
    EXPECT_EQ(writeFileAtomically(path, [](std::ostream& out) { out << "x"; }),
              "cannot write " + path + ": No such file or directory");
}

} // namespace
} // namespace veltra
