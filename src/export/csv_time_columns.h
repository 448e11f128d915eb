#pragma once

// The record number and the times in front of a CSV line, for programs that
// read the file: a spreadsheet or pandas gets its time axis without rebuilding
// it from the log.

#include "decoder/record_times.h"
#include "decoder/telemetry_record.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace veltra {

/// The cells before the 111 captions in the header of a CSV with time columns.
inline constexpr std::string_view kTimeColumnsHeader = "Record;Reception Time (UTC);Estimated Time (UTC);";

/// What the time columns of one line hold.
struct CsvRowTime {
    std::size_t number = 0; ///< counted from 1
    /// Seconds since 1970 UTC, to the millisecond, as the time frame gave it; NaN for none.
    double reception = std::numeric_limits<double>::quiet_NaN();
    /// The reception time moved on by the on-board clock where the estimate holds,
    /// else the reception time; NaN for none.
    double estimate = std::numeric_limits<double>::quiet_NaN();
};

/// Room that writeTimeCells() may need: a 20-digit number and two times of 24 characters.
inline constexpr std::size_t kLongestTimeCells = 20 + 1 + 24 + 1 + 24 + 1;

/// Writes "number;reception;estimate;" at @p at, each time as
/// "2026-05-01T10:02:31.250Z" or an empty cell, and returns its end.
char* writeTimeCells(char* at, const CsvRowTime& time);

/**
 * Gives each record, in order, its time columns. The records of one reception
 * time are held until the time after them is known (the next record's, or the
 * end; records without a time after them wait with them for the next time
 * received), since their estimate depends on it; then they are handed on with their
 * times, in order. A group longer than kMaxHeldGroup records is handed on with
 * its shared time, so that memory stays bounded whatever the log.
 */
class CsvRowTimer {
  public:
    using Deliver = std::function<void(PayloadView payload, const CsvRowTime& time)>;

    /// The most records held at once: one more than a group whose times can be
    /// estimated tells that the group keeps its shared time, so that one time
    /// frame before hours of frames neither fills memory nor holds back the
    /// lines of a live run.
    static constexpr std::size_t kMaxHeldGroup = kMostGroupRecords + 1;

    explicit CsvRowTimer(Deliver deliver) : m_deliver(std::move(deliver)) {}

    /// The next record, received at @p reception (seconds since 1970 UTC; NaN for none).
    void add(PayloadView payload, double reception);
    /// The input ended: hands on every record held.
    void finish();
    /// Forgets the records held, and counts from 1 again.
    void discard();

  private:
    void hold(PayloadView payload, double reception);
    void handOn(double following, bool estimate);

    Deliver m_deliver;
    std::size_t m_count = 0; ///< records added
    double m_shared = std::numeric_limits<double>::quiet_NaN();
    bool m_passing = false; ///< the held group was handed on unestimated; its later records follow it at once
    std::vector<std::uint8_t> m_payloads;
    std::vector<double> m_clock;
    std::vector<double> m_reception;
    std::size_t m_untimed = 0; ///< records without a time held after the group
};

} // namespace veltra
