#pragma once

// Whoever follows a run record by record besides its outputs: the live feed
// of the dashboards.

#include "decoder/telemetry_record.h"
#include "limits/field_limits.h"

#include <cstdint>
#include <string_view>

namespace veltra {

class RecordObserver {
public:
    virtual ~RecordObserver() = default;
    /// Record @p number of the run, received at @p time (as the log gives it).
    virtual void record(std::uint64_t number, std::string_view time, const FieldValues& values,
                        const NoValueFlags& noValue) = 0;
    /// Field @p field of record @p number is out of limits, as @p judgement says.
    virtual void alarm(std::uint64_t number, std::string_view time, std::size_t field, double value,
                       const Judgement& judgement) = 0;

protected:
    RecordObserver() = default;
    RecordObserver(const RecordObserver&) = default;
    RecordObserver& operator=(const RecordObserver&) = default;
};

} // namespace veltra
