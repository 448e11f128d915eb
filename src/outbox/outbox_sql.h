#pragma once

// The SQLite helpers that the outbox's files share.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace veltra::share {

/// The day (UTC, counted from 1970) that a frame sent now is marked with.
inline std::int64_t today()
{
    return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()).time_since_epoch().count();
}

/// A prepared statement, finalized when it goes. A failure to prepare or to
/// bind shows in ok(), and makes step() fail.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { m_ok = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_ok; }
    Statement& bind(int index, std::int64_t value)
    {
        m_ok = m_ok && sqlite3_bind_int64(m_statement, index, value) == SQLITE_OK;
        return *this;
    }
    Statement& bindText(int index, std::string_view text)
    {
        m_ok = m_ok && sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) ==
                           SQLITE_OK;
        return *this;
    }
    Statement& bindBlob(int index, const void* data, std::size_t size)
    {
        m_ok = m_ok && sqlite3_bind_blob64(m_statement, index, data, size, SQLITE_STATIC) == SQLITE_OK;
        return *this;
    }
    /// SQLITE_ROW, SQLITE_DONE, or an error.
    int step() { return m_ok ? sqlite3_step(m_statement) : SQLITE_ERROR; }
    void reset()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    std::string_view text(int column) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
        return data ? std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)))
                    : std::string_view();
    }
    std::vector<std::uint8_t> bytes(int column) const
    {
        const std::string_view data = text(column);
        return {data.begin(), data.end()};
    }

private:
    sqlite3_stmt* m_statement = nullptr;
    bool m_ok = false;
};

// Runs @p sql once for each of @p ids, bound by @p bind; false at the first failure.
template <typename Bind>
bool updateEach(sqlite3* db, const char* sql, std::span<const std::int64_t> ids, Bind bind)
{
    Statement update(db, sql);
    bool ok = update.ok();
    for (const std::int64_t id : ids) {
        ok = ok && bind(update, id).step() == SQLITE_DONE;
        update.reset();
    }
    return ok;
}

} // namespace veltra::share
