/*
 * Judges telemetry records against a table of limits, so that the user can jump between stretches
 * out of limits and is told of a live record that turns a field red. Loading a limits file fills
 * the table shared with the rest of the window, signals the change, then starts a background scan
 * that leaves one flag per record. A jump searches those flags, or judges the records themselves
 * where there are none. The start of a run clears the flags and its end brings the next scan;
 * until then new live records are compared with their predecessors as they arrive.
 */
#include "limits_controller.h"

#include "export/text_forms.h"
#include "limit_marks.h"
#include "locale/locale_text.h"
#include "status_line.h"
#include "summary_text.h"
#include "ui/jobs/decode_job.h"
#include "window_keys.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QWidget>

#include <algorithm>

namespace veltra::ui {

LimitsController::LimitsController(const RecordSnapshot& records, LimitTable& limits, const DecodeJob& decode,
                                   StatusLine& status, const QWidget& window,
                                   std::function<std::size_t()> shownRecord, QObject* parent)
    : QObject(parent), m_records(records), m_limits(limits), m_decode(decode), m_status(status), m_window(window),
      m_shownRecord(std::move(shownRecord))
{
    // A run changes the records, so its start drops what was judged and its end has them judged
    // anew.
    connect(&m_decode, &DecodeJob::started, this, &LimitsController::onRunStarted);
    connect(&m_decode, &DecodeJob::finished, this, &LimitsController::scanLimits);
}

void LimitsController::addMenuItems(QMenu* menu)
{
    QAction* next = menu->addAction(QStringLiteral("Next Out of Limits"), this, [this] { showNextOutOfLimits(true); });
    next->setObjectName(QStringLiteral("ViewNextOutOfLimits"));
    next->setShortcut(windowKey("ViewNextOutOfLimits"));
    QAction* previous =
        menu->addAction(QStringLiteral("Previous Out of Limits"), this, [this] { showNextOutOfLimits(false); });
    previous->setObjectName(QStringLiteral("ViewPreviousOutOfLimits"));
    previous->setShortcut(windowKey("ViewPreviousOutOfLimits"));
    menu->addAction(QStringLiteral("Reload Limits"), this, &LimitsController::reloadLimits)
        ->setObjectName(QStringLiteral("ViewReloadLimits"));
}

void LimitsController::applySettings(const config::ConfigSettings& settings)
{
    if (!settings.limitsPath.empty())
        loadLimits(QFile::decodeName(QByteArray::fromStdString(settings.limitsPath)));
}

// A default file may be absent: with the optional flag set, reloadLimits() then leaves the table
// empty and says nothing. loadLimits() clears the flag, so a file named outright goes to
// readLimitsFile() whether it exists or not.
void LimitsController::loadDefaultLimits(const QString& path)
{
    m_limitsPath = path;
    m_limitsOptional = true;
    reloadLimits();
}

void LimitsController::onRunStarted()
{
    // The mark, the flags and a waiting F8 all refer to record numbers of the previous run, which
    // mean nothing in the new one.
    setUnseenRed(0);
    m_limitScan.stop();
    m_outOfLimits.clear();
    m_pendingStep.reset();
}

void LimitsController::setUnseenRed(std::size_t record)
{
    m_unseenRed = record;
    emit unseenRedChanged(m_unseenRed > 0);
}

void LimitsController::onRecordShown(std::optional<std::size_t> position)
{
    // The mark stands for the first unseen record, so a later one clears it too: with 120 unseen,
    // showing 119 keeps the mark and showing 125 clears it. While the window is inactive nothing
    // counts as seen; onWindowActivated() makes up for that.
    if (position && *position >= m_unseenRed && m_unseenRed > 0 && m_window.isActiveWindow())
        setUnseenRed(0);
}

// Back at the window, standing on the record that turned red or after it.
void LimitsController::onWindowActivated()
{
    if (m_window.isActiveWindow() && m_unseenRed > 0 && m_shownRecord() >= m_unseenRed)
        setUnseenRed(0);
}

void LimitsController::requestStop()
{
    m_limitScan.requestStop();
}

void LimitsController::stop(StopDeadline deadline)
{
    m_limitScan.stop(deadline);
}

void LimitsController::loadLimits(const QString& path)
{
    m_limitsPath = path;
    m_limitsOptional = false;
    reloadLimits();
}

void LimitsController::reloadLimits()
{
    // The old table goes first, so that an empty path or an absent default file leaves no limits
    // rather than stale ones.
    m_limits = LimitTable();
    m_limitsRefusal.clear();
    if (!m_limitsPath.isEmpty() && !(m_limitsOptional && !QFileInfo::exists(m_limitsPath))) {
        const LimitsFile file = readLimitsFile(QFile::encodeName(m_limitsPath).toStdString());
        m_limits = file.table;
        if (!file.problems.empty()) {
            QStringList problems;
            for (const std::string& problem : file.problems)
                problems << QFile::decodeName(QByteArray::fromStdString(problem));
            // Three problems show as the first one followed by "(and 2 more)"; the full list goes
            // along as the message's second text.
            const QString more = problems.size() > 1 ? QStringLiteral(" (and %1 more)").arg(problems.size() - 1) : QString();
            m_status.showMessage(problems.front() + more, problems.join(QLatin1Char('\n')));
            if (file.refused)
                m_limitsRefusal = problems.back(); // "FILE ignored: why"
        }
    }
    // The view, the tab headers and the chart follow at once.
    emit limitsChanged();
    // While a run is adding records, a scan would be out of date before it ended. The run's
    // finished signal calls scanLimits() instead.
    if (!m_decode.isRunning())
        scanLimits();
}

void LimitsController::scanLimits()
{
    static constexpr std::size_t kStep = 65536; // records between two looks at the stop token
    // An earlier scan judges by old limits or old records, so it is stopped before a new one
    // starts. With no limits or no records the flags stay empty.
    m_limitScan.stop();
    m_outOfLimits.clear();
    if (m_limits.empty() || m_records.empty())
        return;
    m_limitScan.start(
        [records = m_records.snapshot(), limits = m_limits](const BackgroundWork<std::vector<std::uint8_t>>::Run& run) {
            std::vector<std::uint8_t> flags(records.recordCount());
            // Index 0 is record 1, hence the at + 1. For example, 150000 records are judged in
            // three steps, from records 1, 65537 and 131073, the last step covering the remaining
            // 18928.
            for (std::size_t at = 0; at < flags.size() && !run.stopToken().stop_requested(); at += kStep)
                markOutOfLimits(records, limits, at + 1,
                                std::span(flags).subspan(at, std::min(kStep, flags.size() - at)));
            // An empty vector means stopped and cannot be mistaken for a result, since a scan
            // starts only with records to judge. Half-filled flags would pass unjudged records off
            // as in limits.
            if (run.stopToken().stop_requested())
                flags.clear();
            return flags;
        },
        [this](std::optional<std::vector<std::uint8_t>> flags) {
            if (!flags || flags->empty())
                return; // stopped: a later run answers
            m_outOfLimits = std::move(*flags);
            // The waiting step is taken out before it is answered, so that it runs once, and a
            // step put off again during the call is not wiped out afterwards.
            if (const std::optional<bool> forward = std::exchange(m_pendingStep, std::nullopt))
                showNextOutOfLimits(*forward);
        });
}

// F8 goes from stretch to stretch out of limits, not from record to record
// through a long one; Shift+F8 to the start of the stretch it stands in first.
void LimitsController::showNextOutOfLimits(bool forward)
{
    // Judging a long log on the spot would stall the window on what the
    // background is judging anyway: F8 waits for its flags instead.
    static constexpr std::size_t kJudgedOnTheSpot = 65536;
    // Up to 65536 records the search goes ahead while the scan still runs: the flags are empty
    // then, and findStretchStart() judges the records itself.
    if (m_limitScan.isRunning() && m_records.recordCount() > kJudgedOnTheSpot) {
        m_pendingStep = forward;
        return;
    }
    const std::size_t position = m_shownRecord();
    if (const std::optional<std::size_t> found =
            findStretchStart(m_records, m_limits, position, forward, m_outOfLimits)) {
        emit recordWanted(*found);
        return;
    }
    // A refused file is named before the empty table is, or the user would read that there are no
    // limits but not why. Going forward, the message names the end of the stretch stood in: from
    // record 10 in a stretch from 8 to 14 it says "after #14".
    if (!m_limitsRefusal.isEmpty())
        m_status.showMessage(m_limitsRefusal);
    else if (m_limits.empty())
        m_status.showMessage(QStringLiteral("no limits to judge the records by"));
    else if (forward)
        m_status.showMessage(QStringLiteral("no record out of limits after #%1")
                                 .arg(stretchEnd(m_records, m_limits, position, m_outOfLimits)));
    else
        m_status.showMessage(QStringLiteral("no record out of limits before #%1").arg(position));
}

// A live record that turns a field red is named in the status line, and the
// title keeps a mark until the user has seen that record; nothing pops up.
void LimitsController::noticeNewlyRed(std::size_t firstNew)
{
    if (m_limits.empty() || m_records.recordCount() < 2)
        return;
    // Record 1 has no predecessor to have turned red from, so comparing starts at record 2 at the
    // earliest.
    const std::size_t first = std::max<std::size_t>(firstNew, 2);
    // Field @p field of record @p n, @p record, turned red.
    auto announce = [this](std::size_t n, const TelemetryRecord& record, std::size_t field) {
        const FieldDescriptor& descriptor = fieldDescriptor(field);
        const QString time = clockTime(record.timeText);
        // A field without a value is announced as "no value", with no number and therefore no
        // unit.
        const bool noValue = record.noValue[field];
        QString text = QStringLiteral("red: %1 %2").arg(QString::fromUtf8(descriptor.caption.data(), static_cast<qsizetype>(descriptor.caption.size())),
                                                         noValue ? QStringLiteral("no value")
                                                                 : QString::fromStdString(decimalText(record.values[field], decimalSeparator(QLocale::system()))));
        if (!descriptor.unit.empty() && !noValue)
            text += QLatin1Char(' ') + QString::fromUtf8(descriptor.unit.data(), static_cast<qsizetype>(descriptor.unit.size()));
        if (!time.isEmpty())
            text += QStringLiteral(" at ") + time;
        m_status.showMessage(text);
        // A record the user has already reached in the active window counts as seen. Otherwise the
        // mark keeps the earliest one: when record 40 and then 45 turn red, it stays at 40.
        if (!(m_window.isActiveWindow() && m_shownRecord() >= n)) {
            setUnseenRed(m_unseenRed == 0 ? n : m_unseenRed);
        }
    };
    // Comparing neighbours means that a field that stays red is announced once, when it turns, and
    // again only after it has recovered. newlyRed() gives one field, so a second one turning in
    // the same record is not named.
    TelemetryRecord before = m_records.record(first - 1);
    for (std::size_t n = first; n <= m_records.recordCount(); ++n) {
        TelemetryRecord now = m_records.record(n);
        if (const std::optional<std::size_t> field = newlyRed(before, now, m_limits))
            announce(n, now, *field);
        before = std::move(now);
    }
}

} // namespace veltra::ui
