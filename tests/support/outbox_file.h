#pragma once

// The outbox's file seen from outside, as another program or a person sees
// it: its size and state read on a connection of the test's own, its frames
// made older, the file deleted or replaced.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace veltra::testing_support {

/// The value of the first column of the first row of @p sql (a PRAGMA, say)
/// on a connection of its own to the outbox at @p path.
inline std::string outboxQuery(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string value = "(cannot open)";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        value = "(" + std::string(sqlite3_errmsg(db)) + ")";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            const int step = sqlite3_step(statement);
            value = step == SQLITE_ROW    ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))
                    : step == SQLITE_DONE ? ""
                                          : "(" + std::string(sqlite3_errmsg(db)) + ")";
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

/// The size of the outbox's pages in use and free, as SQLite counts it.
inline std::uint64_t outboxBytes(const std::string& path)
{
    return std::stoull(outboxQuery(path, "PRAGMA page_count")) *
           std::stoull(outboxQuery(path, "PRAGMA page_size"));
}

/// The bytes of the outbox's files on the disk, its journal included.
inline std::uint64_t outboxFileBytes(const std::string& path)
{
    std::uint64_t bytes = 0;
    for (const char* suffix : {"", "-wal"}) {
        std::error_code missing;
        const std::uintmax_t size = std::filesystem::file_size(path + suffix, missing);
        bytes += missing ? 0 : size;
    }
    return bytes;
}

/// Makes the frames of the outbox at @p path look sent @p days earlier, as if
/// the days had gone by.
inline void ageSentFrames(const std::string& path, int days)
{
    EXPECT_EQ(outboxQuery(path, "UPDATE sent_days SET day = day - " + std::to_string(days)), "");
}

/// Deletes the outbox's file and its journal's, as a clean-up script would.
inline void deleteOutbox(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
}

} // namespace veltra::testing_support
