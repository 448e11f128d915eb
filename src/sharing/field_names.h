#pragma once

// The names by which the fields leave the program for dashboards: stable,
// documented, and made from the captions the window shows.

#include <cstddef>
#include <string_view>

namespace veltra::share {

/**
 * Field @p field's name: its caption in lower case, a leading "+" or "-" as
 * "plus_" or "minus_", every other run of characters that are neither letters
 * nor digits as one "_", none at either end. "Bus VBatt Voltage" is
 * "bus_vbatt_voltage", "+X Temp 0" is "plus_x_temp_0", "Lithium #RX" is
 * "lithium_rx". No two fields share a name.
 */
std::string_view fieldName(std::size_t field);

} // namespace veltra::share
