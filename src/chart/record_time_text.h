#pragma once

// How the chart names a record's time to a person: the hover and the tracker
// both read it here, so that an estimated time never passes for a received one.

#include "decoder/record_store.h"
#include "decoder/record_times.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace veltra {

/**
 * A record's reception time as the chart's readings show it, in UTF-8:
 * @p received (the record's time text, its bytes read as Latin-1) where
 * @p time is the time received, and where it is estimated within its group
 * "≈ 2026-03-15 13:00:41 UTC", to the second that the on-board clock counts.
 */
std::string recordTimeText(const RecordTime& time, std::string_view received);

/// The same for record @p number of @p records (1 to recordCount()).
std::string recordTimeText(const RecordSnapshot& records, std::size_t number);

} // namespace veltra
