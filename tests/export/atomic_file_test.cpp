#include "export/atomic_file.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace veltra {
namespace {

using testing_support::contentOf;

TEST(WriteFileAtomically, ReplacesTheOldFileWhole)
{
    testing_support::TempFolder folder;
    const std::string path = folder.file("all_veltra.csv");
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
        out.setstate(std::ios::badbit); // as a full disk would leave it
    });
    EXPECT_TRUE(error.starts_with("cannot write " + path + ": ")) << error;
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(WriteFileAtomically, MissingFolderIsNamedWithTheReason)
{
    const std::string path = "/nonexistent-veltra-folder/all_veltra.csv";
    EXPECT_EQ(writeFileAtomically(path, [](std::ostream& out) { out << "x"; }),
              "cannot write " + path + ": No such file or directory");
}

} // namespace
} // namespace veltra
