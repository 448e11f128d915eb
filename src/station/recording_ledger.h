#pragma once

// The station's own list of the recordings it made, kept in its state folder:
// what KEEP_DAYS may delete, what a restart finishes and what the passes of a
// day are counted from. A name is no proof: a person's file beside ours may
// have one just like it, and a list cannot be fooled by that.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::station {

/// Whether @p fileName has the exact form of the station's recordings:
/// "veltra_YYYYMMDD_hhmmss.kss", or "veltra_YYYYMMDD_hhmmss_N.kss" with N
/// from 2 to 999 for a later one begun in the same second.
bool isStationRecordingName(std::string_view fileName);

/// A recording of the list.
struct LedgerEntry {
    std::string path;     ///< absolute
    bool open = false;    ///< its pass has not ended: it goes on, or its run was cut short
    bool resumed = false; ///< it goes on with the pass of the recording before it
};

/**
 * The list, a text file of a line per recording: its absolute path, after
 * "open " while its pass goes on and "resumed " when it goes on with the pass
 * before it. A pass's end appends "ended PATH" until the list is next written
 * whole. A line is appended with one write and synced; the whole list is
 * written through an AtomicFile. Every access holds the file's lock, so that
 * two stations of one state folder lose nothing of each other's. A line that
 * names no absolute path, as a hand edit may leave, is passed over.
 */
class RecordingLedger {
public:
    explicit RecordingLedger(std::string path) : m_path(std::move(path)) {}
    const std::string& path() const { return m_path; }

    /// The recordings listed, in the order they were added; empty with
    /// @p problem set when the list cannot be read. Creates an empty list.
    std::vector<LedgerEntry> entries(std::string& problem) const;
    /// Adds @p entry at the end. Returns empty, or why it could not.
    std::string add(const LedgerEntry& entry);
    /// Marks the pass of the recording @p path ended.
    std::string markEnded(const std::string& path);
    /// Hands the entries to @p change, and writes them back whole when it
    /// returns true or the file holds ended lines to fold in. Returns empty, or why not.
    std::string update(const std::function<bool(std::vector<LedgerEntry>&)>& change);

private:
    std::string append(const std::string& line);

    std::string m_path;
};

/**
 * A hold on a recording, released with the object or when its process ends,
 * however it ends: shared while a pass is recorded, exclusive while a pass cut
 * short is finished, so that no run finishes what another still records.
 */
class RecordingLock {
public:
    enum class Kind { Recording, Finishing };
    RecordingLock(const std::string& recording, Kind kind);
    ~RecordingLock();
    RecordingLock(const RecordingLock&) = delete;
    RecordingLock& operator=(const RecordingLock&) = delete;

    /// False when another run holds the recording, or it cannot be opened.
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace veltra::station
