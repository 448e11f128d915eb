#pragma once

// A fresh folder per test, for logs and exports that the test writes.

#include "kiss_log_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace veltra::testing_support {

/// A file in a fresh folder of the test's own, removed with it.
class TempFolder {
public:
    TempFolder()
    {
        // Several in one test (its own, a server's) must not share a folder.
        static std::atomic<int> made{0};
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = std::filesystem::temp_directory_path() /
                 (std::string("veltra-") + test->test_suite_name() + "-" + test->name() + "-" +
                  std::to_string(::getpid()) + "-" + std::to_string(made++));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string file(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }

    std::string write(const std::string& name, const tools::KissLogBuilder& log) const
    {
        const std::string path = file(name);
        EXPECT_TRUE(log.writeTo(path));
        return path;
    }
    std::string write(const std::string& name, std::string_view content) const
    {
        const std::string path = file(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

private:
    std::filesystem::path m_path;
};

/// The whole content of the file at @p path.
inline std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace veltra::testing_support
