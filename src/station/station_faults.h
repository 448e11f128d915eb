#pragma once

// What is wrong with the station now. Each fault is said in the log when it
// begins, again when its cause changes and once more when it ends; while it
// lasts, the status line shows it. A retry that meets the same cause says
// nothing more, so that an outage of days does not fill the journal.

#include "station_log.h"

#include <string>
#include <string_view>
#include <vector>

namespace veltra::station {

/// @p problem without what changes from one try to the next ("after 1002 ms",
/// "with 0 bytes received"): what tells its cause from another.
std::string causeOf(std::string_view problem);

class StationFaults {
  public:
    explicit StationFaults(StationLog& log) : m_log(log) {}

    /// Fault @p name is on, for @p cause (causeOf() is applied). @p said is
    /// logged as a warning when the fault begins or its cause changes, unless
    /// it is empty (it was said already); @p shown stands for it in the status
    /// line from now on, its counts kept up to date.
    void raise(const std::string& name, std::string_view cause, const std::string& said, std::string shown);
    /// Fault @p name is over: @p ended is logged if it was on.
    void clear(const std::string& name, const std::string& ended);
    bool isOn(const std::string& name) const;
    /// Something went wrong once and is over already: a warning, no fault to end.
    void once(const std::string& said) { m_log.warning(said); }
    /// What is wrong now, in the order the faults began.
    std::vector<std::string> shown() const;

  private:
    struct Fault {
        std::string name;
        std::string cause;
        std::string shown;
    };

    StationLog& m_log;
    std::vector<Fault> m_faults;
};

} // namespace veltra::station
