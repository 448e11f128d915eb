#pragma once

// What a pass leaves beside its recording: the TLM report of its last record
// and, with limits, its alarms. The same files whether the pass ends as it
// should or is finished at the next start from its recording alone.

#include "export/atomic_file.h"
#include "export/record_texts.h"
#include "pipeline/limit_watch.h"
#include "station_log.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltra::station {

/// The alarms file of the recording @p recording: "veltra_….alarms.csv".
std::string alarmsPathOf(const std::string& recording);

class PassReport {
public:
    /// For the recording @p recording; with @p limits, its alarms are begun now.
    PassReport(std::string recording, const LimitTable* limits, const TextLocale& locale, StationLog& log);

    /// The pass's next record, received at @p time.
    void add(std::string_view time, const FieldValues& values, const NoValueFlags& noValue);
    std::uint64_t records() const { return m_records; }
    /// The judge of the records; none without limits.
    const LimitWatch* watch() const { return m_watch ? &*m_watch : nullptr; }
    /// ", 1 red and 2 yellow values" with limits, else empty.
    std::string valuesOutOfLimits() const;

    /// Puts the TLM report of the last record (unless @p withReport is false)
    /// and the alarms in place, each problem logged. Whether all were written.
    bool write(bool withReport = true);

private:
    std::string m_recording;
    const TextLocale& m_locale;
    StationLog& m_log;
    std::unique_ptr<AtomicFile> m_alarms;
    std::optional<LimitWatch> m_watch;
    std::uint64_t m_records = 0;
    std::optional<FieldValues> m_last;
};

/// How the recording of a pass cut short was read back.
struct RecordingRead {
    std::uint64_t frames = 0;
    std::string problem; ///< why it could not be read; empty when it was
};

/// Reads the recording @p recording back into @p report, record by record as the live pass judged them.
RecordingRead readRecording(const std::string& recording, PassReport& report);

} // namespace veltra::station
