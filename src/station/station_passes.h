#pragma once

// The passes of an unattended station: a recording per pass, begun by the
// first frame after a silence of PASS_GAP and ended by the next such silence;
// each ended pass gets the TLM report of its last record and, with limits,
// its alarms; the station's recordings older than KEEP_DAYS are deleted, and
// the passes an earlier run left unfinished are finished at the start.

#include "export/record_texts.h"
#include "live/live_decoder.h"
#include "live/pass_recorder.h"
#include "pass_report.h"
#include "recording_ledger.h"
#include "station_log.h"
#include "station_recordings.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltra::station {

struct PassOptions {
    std::string folder;                       ///< of the recordings, ending in "/"
    std::chrono::seconds gap{10 * 60};        ///< the silence that ends a pass
    std::optional<unsigned> keepDays;         ///< none keeps every recording
    const LimitTable* limits = nullptr;       ///< none: no alarms
    const TextLocale* locale = nullptr;       ///< for the TLM reports
    std::string stateFolder;                  ///< of the list of its recordings; "" the current one
};

/// The clocks of the passes: the wall clock names them, the steady one
/// measures their silences, so that a clock set at boot ends no pass.
struct PassClocks {
    UtcClock utc = systemUtcMilliseconds;
    std::function<std::chrono::steady_clock::time_point()> steady = [] { return std::chrono::steady_clock::now(); };
};

class StationPasses final : public FrameSink {
public:
    /// Finishes, first, the passes that an earlier run left unfinished.
    StationPasses(PassOptions options, StationLog& log, PassClocks clocks = {});
    ~StationPasses() override;

    /// Before each frame that counts: begins a pass after a silence. The
    /// recorder to give the decoder; null when the recording could not be opened.
    PassRecorder* beforeFrame();
    /// Now and then: ends the pass after its silence, and deletes the old recordings once an hour.
    void tick();
    /// Ends the pass now, as the station stops.
    void endPass();

    /// A recording that failed is tried anew this long after, in a file of its own.
    static constexpr std::chrono::seconds kRecordAgainInterval{10};
    /// A field's "red:" line at most this often; the changes between are counted, and said as often.
    static constexpr std::chrono::minutes kRedLineInterval{1};
    /// The most characters of a record's time text that a log line shows.
    static constexpr std::size_t kShownTimeLength = 40;

    void setTimeText(std::string_view text) override;
    void appendPayload(PayloadView payload) override;

    /// The recording of the current pass; null between passes.
    const PassRecorder* recorder() const { return m_pass ? m_pass->recorder.get() : nullptr; }
    /// The passes begun since the start. A run's first pass that comes less
    /// than PASS_GAP after the last recording was last written goes on with
    /// that pass: it is resumed, not begun.
    std::uint64_t passes() const { return m_passes; }
    /// Which pass of its UTC day the current pass is, counted from the
    /// station's list of its recordings; 0 before the first.
    unsigned passOfDay() const { return m_passOfDay; }
    /// The frames of the current or last pass.
    std::uint64_t passFrames() const;
    /// The fields red in the last record.
    std::size_t redNow() const { return m_redNow.size(); }
    std::uint64_t redValues() const { return m_redValues + (watch() ? watch()->redValues() : 0); }
    std::uint64_t yellowValues() const { return m_yellowValues + (watch() ? watch()->yellowValues() : 0); }
    /// When the last frame came; none before the first.
    std::optional<std::chrono::steady_clock::time_point> lastFrame() const { return m_lastFrame; }
    /// The time text of the last record, "2026-03-14 10:18:20.123 UTC"; empty before the first.
    const std::string& lastRecordTime() const { return m_lastTime; }

private:
    struct Pass {
        std::unique_ptr<PassRecorder> recorder;
        std::unique_ptr<RecordingLock> lock;
        std::optional<PassReport> report;
        std::string listed; ///< its path in the list; empty when it is not listed
        bool listedBefore = false; ///< an earlier recording of the pass is listed
        std::optional<std::chrono::steady_clock::time_point> failed; ///< when its recording was found failed
    };

    void beginPass();
    /// Opens a new recording for the pass; @p said begins its log line.
    void record(const std::string& said, bool resumed);
    /// Tries a new recording once the last failed kRecordAgainInterval ago.
    void recordAgainAfterFailure(std::chrono::steady_clock::time_point now);
    /// The recording of @p pass done: its report and alarms in place (unless
    /// @p withReport is false), and listed as ended.
    void finishRecording(Pass& pass, bool withReport = true);
    /// Logs the count of "red:" lines left out, once the first of them is kRedLineInterval old, or at once
    /// with @p now.
    void sayRedLeftOut(bool now);
    /// Whether the pass begun at @p utcMilliseconds goes on with the last one listed: which of its day it was.
    std::optional<unsigned> resumedPass(std::uint64_t utcMilliseconds) const;
    const LimitWatch* watch() const { return m_pass ? m_pass->report->watch() : nullptr; }

    PassOptions m_options;
    StationLog& m_log;
    PassClocks m_clocks;
    StationRecordings m_recordings;
    std::unique_ptr<Pass> m_pass;
    std::uint64_t m_passes = 0;
    unsigned m_passOfDay = 0;
    std::uint64_t m_lastPassFrames = 0;
    std::optional<std::chrono::steady_clock::time_point> m_lastFrame;
    std::optional<std::chrono::steady_clock::time_point> m_lastPruning;
    std::string m_time;
    std::string m_lastTime;
    FieldValues m_values{};
    NoValueFlags m_noValue;
    std::vector<std::size_t> m_redNow;
    std::map<std::size_t, std::chrono::steady_clock::time_point> m_redSaid; ///< a field's last "red:" line
    std::uint64_t m_redLeftOut = 0;
    std::chrono::steady_clock::time_point m_firstRedLeftOut{};
    std::uint64_t m_redValues = 0;
    std::uint64_t m_yellowValues = 0;
};

} // namespace veltra::station
