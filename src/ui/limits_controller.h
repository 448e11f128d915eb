#pragma once

// The limits the records are judged by: the limits file and "View / Reload
// Limits"; the background judging of every record that lets "Next Out of
// Limits" (F8) and "Previous" (Shift+F8) jump from stretch to stretch at once; and the notice of a
// live record that turns a field red, kept in the title until it is seen.

#include "config/config_file.h"
#include "decoder/record_store.h"
#include "limits/field_limits.h"
#include "ui/jobs/background_work.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QWidget;

namespace veltra::ui {

class DecodeJob;
class StatusLine;

class LimitsController : public QObject {
    Q_OBJECT

public:
    /// Reads @p limits from the limits file and judges @p records by them
    /// whenever @p decode is not adding to them. @p shownRecord tells which
    /// record the user stands on; a red notice counts as seen while @p window is active.
    LimitsController(const RecordSnapshot& records, LimitTable& limits, const DecodeJob& decode, StatusLine& status,
                     const QWidget& window, std::function<std::size_t()> shownRecord, QObject* parent);

    /// "Next Out of Limits", "Previous Out of Limits" and "Reload Limits".
    void addMenuItems(QMenu* menu);
    /// The limits file conf.ini names, if it names one.
    void applySettings(const config::ConfigSettings& settings);

    /// Judges the records against the limits file @p path from now on.
    void loadLimits(const QString& path);
    /// Judges them against @p path if there is such a file: limits.ini beside conf.ini.
    void loadDefaultLimits(const QString& path);
    /// "View / Reload Limits": reads the limits file again.
    void reloadLimits();
    /// "View / Next Out of Limits" (F8): the start of the next stretch out of
    /// limits; "Previous" (Shift+F8): the start of the stretch shown, or from
    /// its start, of the one before.
    void showNextOutOfLimits(bool forward);
    /// Whether the records are being judged in the background for F8.
    bool isJudgingLimits() const { return m_limitScan.isRunning(); }

    /// Live records came, record @p firstNew the first of them: a field that turns red is named.
    void noticeNewlyRed(std::size_t firstNew);
    /// Record @p position is on screen (nothing: none is).
    void onRecordShown(std::optional<std::size_t> position);
    /// The window became active or inactive.
    void onWindowActivated();

    /// Asks the judging to stop, without waiting: stop() follows.
    void requestStop();
    void stop(StopDeadline deadline);

signals:
    /// The limits were read anew: what shows them follows.
    void limitsChanged();
    /// F8 found record @p number: it is to be shown.
    void recordWanted(std::size_t number);
    /// A record that turned a field red awaits the user's eye, or no longer does.
    void unseenRedChanged(bool unseen);

private:
    void onRunStarted();
    void scanLimits();
    void setUnseenRed(std::size_t record);

    const RecordSnapshot& m_records;
    LimitTable& m_limits;
    const DecodeJob& m_decode;
    StatusLine& m_status;
    const QWidget& m_window;
    std::function<std::size_t()> m_shownRecord;
    QString m_limitsPath;          ///< empty: no limits
    bool m_limitsOptional = false; ///< the default limits.ini, which need not exist
    QString m_limitsRefusal;       ///< why the limits file named was not read, said again at F8
    std::size_t m_unseenRed = 0;   ///< a record that turned a field red, not yet seen; 0: none
    /// Per record from 1, whether any field is out of limits: judged in the
    /// background once a run ended or the limits changed, so that F8 scans.
    std::vector<std::uint8_t> m_outOfLimits;
    BackgroundWork<std::vector<std::uint8_t>> m_limitScan{this};
    /// F8 (true) or Shift+F8 pressed on a long log while it was judged: answered once it is.
    std::optional<bool> m_pendingStep;
};

} // namespace veltra::ui
