#include "station_passes.h"

#include "decoder/field_table.h"
#include "decoder/telemetry_frame.h"
#include "export/text_forms.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace veltra::station {

namespace fs = std::filesystem;

namespace {

constexpr auto kPruningInterval = std::chrono::hours(1);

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
    m_lastFrame = now;
    return m_pass->recorder->isOpen() ? m_pass->recorder.get() : nullptr;
}

void StationPasses::tick()
{
    const auto now = m_clocks.steady();
    if (m_pass && m_lastFrame && now - *m_lastFrame >= m_options.gap)
        endPass();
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
    m_pass = std::make_unique<Pass>();
    std::error_code error;
    fs::create_directories(m_options.folder.empty() ? "." : m_options.folder, error);
    const std::uint64_t now = m_clocks.utc();
    const std::string name = recordingName(m_options.folder, now);
    // A restart within a pass, after a crash or an upgrade, goes on with that
    // pass in a recording of its own.
    const std::optional<unsigned> resumed = resumedPass(now);
    m_pass->recorder = std::make_unique<PassRecorder>(name, PassRecorder::Taken::NextFreeName);
    const std::string& path = m_pass->recorder->path();
    if (resumed) {
        m_passOfDay = *resumed;
    } else {
        ++m_passes;
        m_passOfDay = m_recordings.passesOfDay(name) + 1;
    }
    const std::string pass = "pass " + std::to_string(m_passOfDay) + " today " + (resumed ? "resumed" : "begun");
    if (m_pass->recorder->isOpen()) {
        // Held before it is listed: no other run may take it for one cut short.
        m_pass->lock = std::make_unique<RecordingLock>(path, RecordingLock::Kind::Recording);
        m_pass->listed = m_recordings.add(path, resumed.has_value());
        m_log.info(pass + ": recording " + path);
    } else {
        m_log.error(pass + ", but not recorded: " + m_pass->recorder->error());
    }
    m_pass->report.emplace(path, m_options.limits, *m_options.locale, m_log);
    m_redNow.clear();
}

void StationPasses::endPass()
{
    if (!m_pass)
        return;
    const std::unique_ptr<Pass> pass = std::move(m_pass);
    PassRecorder& recorder = *pass->recorder;
    PassReport& report = *pass->report;
    m_lastPassFrames = recorder.framesWritten();
    if (!recorder.error().empty())
        m_log.error(recorder.error());
    if (const LimitWatch* watch = report.watch()) {
        m_redValues += watch->redValues();
        m_yellowValues += watch->yellowValues();
    }
    if (report.write(recorder.isOpen()) && !pass->listed.empty())
        m_recordings.ended(pass->listed);
    m_log.info("pass ended: " + recorder.path() + ", " + std::to_string(report.records()) + " records, " +
               std::to_string(recorder.framesWritten()) + " frames" + report.valuesOutOfLimits());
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
    // A line when a field turns red, not one per red record.
    const std::vector<std::size_t>& red = watch->redFields();
    for (const std::size_t field : red) {
        if (std::find(m_redNow.begin(), m_redNow.end(), field) != m_redNow.end())
            continue;
        const FieldDescriptor& descriptor = fieldDescriptor(field);
        const std::string value =
            m_noValue[field] ? std::string("no value") : decimalText(m_values[field], ".") + ' ' + std::string(descriptor.unit);
        m_log.warning("red: " + std::string(descriptor.caption) + " " + value + " at " + m_time);
    }
    m_redNow = red;
}

std::uint64_t StationPasses::passFrames() const
{
    return m_pass ? m_pass->recorder->framesWritten() : m_lastPassFrames;
}

} // namespace veltra::station
