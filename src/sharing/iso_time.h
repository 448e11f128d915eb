#pragma once

// The time of a frame as the mission's server and the dashboards read it.

#include <cstdint>
#include <string>

namespace veltra::share {

/// "2026-12-14T00:48:47.123Z".
std::string isoTimestamp(std::uint64_t milliseconds);

} // namespace veltra::share
