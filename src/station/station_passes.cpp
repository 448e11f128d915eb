#include "station_passes.h"

#include "decoder/field_table.h"
#include "decoder/telemetry_frame.h"
#include "export/text_forms.h"
#include "export/tlm_report.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace veltra::station {

namespace fs = std::filesystem;

namespace {

constexpr auto kPruningInterval = std::chrono::hours(1);

std::string fileName(const std::string& path)
{
    return fs::path(path).filename().string();
}

} // namespace

std::string alarmsPathOf(const std::string& recording)
{
    const std::string stem = recording.ends_with(".kss") ? recording.substr(0, recording.size() - 4) : recording;
    return stem + ".alarms.csv";
}

StationPasses::StationPasses(PassOptions options, StationLog& log, PassClocks clocks)
    : m_options(std::move(options)), m_log(log), m_clocks(std::move(clocks))
{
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
        deleteOldRecordings();
    }
}

void StationPasses::beginPass()
{
    m_pass = std::make_unique<Pass>();
    std::error_code error;
    fs::create_directories(m_options.folder.empty() ? "." : m_options.folder, error);
    const std::string name = recordingName(m_options.folder, m_clocks.utc());
    m_pass->recorder = std::make_unique<PassRecorder>(name, PassRecorder::Taken::NextFreeName);
    const std::string& path = m_pass->recorder->path();
    ++m_passes;

    // The pass of the day counts the recordings of that day in the folder, this
    // one included, or added when it could not be recorded.
    const std::string dayPrefix = fileName(name).substr(0, 16); // "veltra_YYYYMMDD_"
    m_passOfDay = m_pass->recorder->isOpen() ? 0 : 1;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(m_options.folder.empty() ? "." : m_options.folder, error)) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with(dayPrefix) && file.ends_with(".kss"))
            ++m_passOfDay;
    }
    if (m_pass->recorder->isOpen())
        m_log.info("pass " + std::to_string(m_passOfDay) + " today begun: recording " + path);
    else
        m_log.error("pass " + std::to_string(m_passOfDay) + " today begun, but not recorded: " +
                    m_pass->recorder->error());

    if (m_options.limits) {
        m_pass->alarms = std::make_unique<AtomicFile>(alarmsPathOf(path));
        if (!m_pass->alarms->isOpen())
            m_log.error("no alarms for this pass: " + m_pass->alarms->error());
        m_pass->watch.emplace(*m_options.limits, m_pass->alarms->isOpen() ? &m_pass->alarms->stream() : nullptr,
                              m_options.locale->decimalSeparator);
    }
    m_redNow.clear();
}

void StationPasses::endPass()
{
    if (!m_pass)
        return;
    const std::unique_ptr<Pass> pass = std::move(m_pass);
    PassRecorder& recorder = *pass->recorder;
    m_lastPassFrames = recorder.framesWritten();
    std::string ended = "pass ended: " + recorder.path() + ", " + std::to_string(pass->records) + " records, " +
                        std::to_string(recorder.framesWritten()) + " frames";
    if (!recorder.error().empty())
        m_log.error(recorder.error());

    if (pass->last && recorder.isOpen()) {
        AtomicFile report(tlmReportPath(recorder.path()));
        if (report.isOpen())
            report.stream() << tlmReport(m_options.locale->recordTexts(*pass->last));
        if (const std::string error = report.isOpen() ? report.commit() : report.error(); !error.empty())
            m_log.error("no TLM report for this pass: " + error);
    }
    if (pass->watch) {
        m_redValues += pass->watch->redValues();
        m_yellowValues += pass->watch->yellowValues();
        ended += ", " + std::to_string(pass->watch->redValues()) + " red and " +
                 std::to_string(pass->watch->yellowValues()) + " yellow values";
        if (pass->alarms->isOpen())
            if (const std::string error = pass->alarms->commit(); !error.empty())
                m_log.error("no alarms for this pass: " + error);
    }
    m_log.info(ended);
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
    Pass& pass = *m_pass;
    ++pass.records;
    pass.last = m_values;
    if (!pass.watch)
        return;
    pass.watch->judge(pass.records, m_time, m_values, m_noValue);
    // A line when a field turns red, not one per red record.
    const std::vector<std::size_t>& red = pass.watch->redFields();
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

void StationPasses::deleteOldRecordings()
{
    const std::string folder = m_options.folder.empty() ? "." : m_options.folder;
    const auto oldest = fs::file_time_type::clock::now() - std::chrono::hours(24) * *m_options.keepDays;
    std::error_code error;
    std::vector<fs::path> old;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        std::error_code timeError;
        if (isRecordingName(name) && entry.is_regular_file(timeError) && entry.last_write_time(timeError) < oldest &&
            !timeError && (!m_pass || entry.path() != fs::path(m_pass->recorder->path())))
            old.push_back(entry.path());
    }
    if (error) {
        m_log.warning("cannot look for old recordings in " + folder + ": " + error.message());
        return;
    }
    for (const fs::path& recording : old) {
        const std::string path = recording.string();
        for (const std::string& file : {path, tlmReportPath(path), alarmsPathOf(path)}) {
            std::error_code removeError;
            if (fs::remove(file, removeError))
                m_log.info("deleted " + file + ": older than " + std::to_string(*m_options.keepDays) + " days");
            else if (removeError)
                m_log.warning("cannot delete " + file + ": " + removeError.message());
        }
    }
}

} // namespace veltra::station
