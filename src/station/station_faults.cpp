/*
 * Keeps the faults that are on and logs their changes. raise() finds a fault by name or adds it,
 * and compares the cause, as reduced by causeOf(), with the stored one to decide whether to warn;
 * clear() removes it. New faults go to the end of the list, which gives shown() its order.
 */
#include "station_faults.h"

#include <algorithm>
#include <regex>

namespace veltra::station {

std::string causeOf(std::string_view problem)
{
    // libcurl's timings, which differ at every retry of one outage.
    static const std::regex kTimings(
        R"( after \d+ (ms|milliseconds)| with \d+( out of \d+)? bytes received)");
    // "Timed out after 1002 ms" and "Timed out after 3005 ms" both become "Timed out".
    return std::regex_replace(std::string(problem), kTimings, "");
}

void StationFaults::raise(const std::string& name, std::string_view cause, const std::string& said,
                          std::string shown)
{
    auto fault =
        std::find_if(m_faults.begin(), m_faults.end(), [&](const Fault& f) { return f.name == name; });
    const bool begins = fault == m_faults.end();
    if (begins)
        fault = m_faults.insert(m_faults.end(), Fault{name, {}, {}});
    std::string now = causeOf(cause);
    if ((begins || fault->cause != now) && !said.empty())
        m_log.warning(said);
    // Stored even when an empty said kept the log quiet, so the next raise compares with this
    // cause.
    fault->cause = std::move(now);
    fault->shown = std::move(shown);
}

void StationFaults::clear(const std::string& name, const std::string& ended)
{
    const auto fault =
        std::find_if(m_faults.begin(), m_faults.end(), [&](const Fault& f) { return f.name == name; });
    if (fault == m_faults.end())
        return;
    m_faults.erase(fault);
    m_log.info(ended);
}

bool StationFaults::isOn(const std::string& name) const
{
    return std::any_of(m_faults.begin(), m_faults.end(), [&](const Fault& f) { return f.name == name; });
}

std::vector<std::string> StationFaults::shown() const
{
    std::vector<std::string> all;
    for (const Fault& fault : m_faults)
        all.push_back(fault.shown);
    return all;
}

} // namespace veltra::station
