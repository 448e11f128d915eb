#include "station_status.h"

namespace veltra::station {

std::string statusLine(const StationState& state)
{
    std::string line = state.link;
    if (state.passOfDay == 0) {
        line += " · no pass yet";
    } else {
        line += " · pass " + std::to_string(state.passOfDay) + " today · " + std::to_string(state.passFrames) +
                " frames";
        // "2026-03-14 10:18:20.123 UTC" to "10:18:20 UTC".
        if (state.lastRecordTime.size() >= 19)
            line += " · last frame " + state.lastRecordTime.substr(11, 8) + " UTC";
        // Fields of the last record, not values: the log and the metrics count those.
        if (state.judged)
            line += " · " + std::to_string(state.red) + (state.red == 1 ? " field" : " fields") + " red now";
    }
    for (const std::string& fault : state.faults)
        line += " · " + fault;
    return line;
}

} // namespace veltra::station
