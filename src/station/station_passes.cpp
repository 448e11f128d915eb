#include "station_passes.h"

#include "decoder/field_table.h"
#include "decoder/telemetry_frame.h"
#include "export/text_forms.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace veltra::station {

namespace {

constexpr auto kPruningInterval = std::chrono::hours(1);

// A record's time as a log line shows it: a server may send anything for it,
// so a few characters at most, made printable, never cut within one.
std::string shownTime(std::string_view time)
{
    std::string shown = printableText(time);
    constexpr std::size_t most = StationPasses::kShownTimeLength;
    if (shown.size() <= most)
        return shown;
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
        --cut;
    if (const std::size_t escape = shown.rfind("\\x", cut - 1);
        escape != std::string::npos && escape + 4 > cut)
        cut = escape;
    return shown.substr(0, cut) + "…";
}

} // namespace

StationPasses::StationPasses(PassOptions options, StationLog& log, PassClocks clocks)
    : m_options(std::move(options)), m_log(log), m_clocks(std::move(clocks)),
      m_recordings(m_options.folder, m_options.stateFolder, log)
{
    m_recordings.finishCutShort(m_options.limits, *m_options.locale);
}

StationPasses::~StationPasses() = default;

PassRecorder* StationPasses::beforeFrame()
{
    const auto now = m_clocks.steady();
    if (m_pass && m_lastFrame && now - *m_lastFrame >= m_options.gap)
        endPass();
    if (!m_pass)
        beginPass();
    else
        recordAgainAfterFailure(now);
    m_lastFrame = now;
    return m_pass->recorder->isOpen() ? m_pass->recorder.get() : nullptr;
}

void StationPasses::tick()
{
    const auto now = m_clocks.steady();
    if (m_pass && m_lastFrame && now - *m_lastFrame >= m_options.gap)
        endPass();
    sayRedLeftOut(false);
    if (m_options.keepDays && (!m_lastPruning || now - *m_lastPruning >= kPruningInterval)) {
        m_lastPruning = now;
        m_recordings.deleteOlderThan(*m_options.keepDays, m_clocks.utc(), m_pass ? m_pass->listed : std::string());
    }
}

std::optional<unsigned> StationPasses::resumedPass(std::uint64_t utcMilliseconds) const
{
    if (m_passOfDay != 0)
        return std::nullopt; // within a run, passes are parted by PASS_GAP already
    const std::optional<StationRecordings::LastPass> last = m_recordings.lastPass();
    if (!last)
        return std::nullopt;
    const std::int64_t silence = static_cast<std::int64_t>(utcMilliseconds) - last->writtenMilliseconds;
    // A last write ahead of the clock tells of a clock set back, not of a silence: a pass of its own.
    if (silence < 0 || silence >= std::chrono::duration_cast<std::chrono::milliseconds>(m_options.gap).count())
        return std::nullopt;
    return last->ofDay;
}

void StationPasses::beginPass()
{
    const std::uint64_t now = m_clocks.utc();
    // A restart within a pass, after a crash or an upgrade, goes on with that
    // pass in a recording of its own.
    const std::optional<unsigned> resumed = resumedPass(now);
    if (resumed) {
        m_passOfDay = *resumed;
    } else {
        ++m_passes;
        m_passOfDay = m_recordings.passesOfDay(recordingName(m_options.folder, now)) + 1;
    }
    m_pass = std::make_unique<Pass>();
    record("pass " + std::to_string(m_passOfDay) + " today " + (resumed ? "resumed" : "begun"),
           resumed.has_value());
    m_redNow.clear();
}

void StationPasses::record(const std::string& said, bool resumed)
{
    m_pass->recorder = recordPass(m_options.folder, m_clocks.utc());
    const std::string& path = m_pass->recorder->path();
    if (m_pass->recorder->isOpen()) {
        // Held before it is listed: no other run may take it for one cut short.
        m_pass->lock = std::make_unique<RecordingLock>(path, RecordingLock::Kind::Recording);
        m_pass->listed = m_recordings.add(path, resumed);
        if (!said.empty())
            m_log.info(said + ": recording " + path);
    } else if (!said.empty()) {
        m_log.error(said + ", but not recorded: " + m_pass->recorder->error());
    }
    m_pass->report.emplace(path, m_options.limits, *m_options.locale, m_log);
}

void StationPasses::recordAgainAfterFailure(std::chrono::steady_clock::time_point now)
{
    if (m_pass->recorder->isOpen())
        return;
    if (!m_pass->failed)
        m_pass->failed = now;
    if (now - *m_pass->failed < kRecordAgainInterval)
        return;
    // A full disk may have room again: the pass goes on in a recording of its
    // own, as after a restart, while the one that failed keeps what it holds.
    const std::unique_ptr<Pass> failed = std::move(m_pass);
    const bool listedBefore = failed->listedBefore || !failed->listed.empty();
    // One that failed before its first frame is no recording: while a disk
    // stays full, each try would leave an empty file behind. Only a file this
    // run made (and holds) is removed.
    const bool empty = failed->recorder->framesWritten() == 0;
    const std::string& path = failed->recorder->path();
    struct stat file {};
    if (empty && failed->lock && ::lstat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
        file.st_size == 0)
        ::unlink(path.c_str());
    finishRecording(*failed, !empty);
    m_pass = std::make_unique<Pass>();
    m_pass->listedBefore = listedBefore;
    record(listedBefore ? "" : "pass " + std::to_string(m_passOfDay) + " today begun", listedBefore);
    m_pass->failed = m_pass->recorder->isOpen() ? std::nullopt : std::optional(now);
}

void StationPasses::finishRecording(Pass& pass, bool withReport)
{
    PassReport& report = *pass.report;
    if (const LimitWatch* watch = report.watch()) {
        m_redValues += watch->redValues();
        m_yellowValues += watch->yellowValues();
    }
    if ((!withReport || report.write(pass.recorder->isOpen())) && !pass.listed.empty())
        m_recordings.ended(pass.listed);
}

void StationPasses::endPass()
{
    if (!m_pass)
        return;
    const std::unique_ptr<Pass> pass = std::move(m_pass);
    const PassRecorder& recorder = *pass->recorder;
    m_lastPassFrames = recorder.framesWritten();
    if (!recorder.error().empty())
        m_log.error(recorder.error());
    finishRecording(*pass);
    m_log.info("pass ended: " + recorder.path() + ", " + std::to_string(pass->report->records()) +
               " records, " + std::to_string(recorder.framesWritten()) + " frames" +
               pass->report->valuesOutOfLimits());
    sayRedLeftOut(true);
}

void StationPasses::sayRedLeftOut(bool now)
{
    if (m_redLeftOut == 0 || (!now && m_clocks.steady() - m_firstRedLeftOut < kRedLineInterval))
        return;
    m_log.warning(std::to_string(m_redLeftOut) + " more red changes not logged");
    m_redLeftOut = 0;
}

void StationPasses::setTimeText(std::string_view text)
{
    m_time = text;
}

void StationPasses::appendPayload(PayloadView payload)
{
    decodePayload(payload, m_values, m_noValue);
    m_lastTime = m_time;
    if (!m_pass)
        return; // frames reach the sink only through beforeFrame(), which begins a pass
    m_pass->report->add(m_time, m_values, m_noValue);
    const LimitWatch* watch = m_pass->report->watch();
    if (!watch)
        return;
    // A line when a field turns red, not one per red record; and, as a noisy
    // link may flip a field at every record, at most one a minute per field.
    const std::vector<std::size_t>& red = watch->redFields();
    const auto now = m_clocks.steady();
    for (const std::size_t field : red) {
        if (std::find(m_redNow.begin(), m_redNow.end(), field) != m_redNow.end())
            continue;
        const auto said = m_redSaid.find(field);
        if (said != m_redSaid.end() && now - said->second < kRedLineInterval) {
            if (m_redLeftOut++ == 0)
                m_firstRedLeftOut = now;
            continue;
        }
        m_redSaid[field] = now;
        const FieldDescriptor& descriptor = fieldDescriptor(field);
        const std::string value =
            m_noValue[field] ? std::string("no value") : decimalText(m_values[field], ".") + ' ' + std::string(descriptor.unit);
        m_log.warning("red: " + std::string(descriptor.caption) + " " + value + " at " + shownTime(m_time));
    }
    m_redNow = red;
    sayRedLeftOut(false);
}

std::uint64_t StationPasses::passFrames() const
{
    return m_pass ? m_pass->recorder->framesWritten() : m_lastPassFrames;
}

} // namespace veltra::station
