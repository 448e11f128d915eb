#pragma once

// The station's status in one line, as the window's status line tells it,
// and what is wrong now: "Connected to host:8001 · pass 3 today · 412 frames ·
// last frame 10:18:20 UTC · 0 fields red now · recording to … stopped: …".

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veltra::station {

struct StationState {
    std::string link;            ///< "Connected to host:8001", "Connecting to …", "Disconnected from …"
    unsigned passOfDay = 0;      ///< 0 before the first pass
    std::uint64_t passFrames = 0;
    std::string lastRecordTime;  ///< "2026-03-14 10:18:20.123 UTC"; empty before the first record
    std::size_t red = 0;         ///< fields red in the last record
    bool judged = false;         ///< limits are loaded
    std::vector<std::string> faults; ///< what is wrong now, each in a few words
};

std::string statusLine(const StationState& state);

} // namespace veltra::station
