#pragma once

// What the window does with sharing: "Share Frames of Open Logs", "Refused
// Frames...", the settings from conf.ini, and how sharing goes in the status
// line. The sending itself is Sharing's, which a live run uses too.

#include "config/config_file.h"

#include <QObject>

#include <string>

class QAction;
class QMenu;
class QWidget;

namespace veltra::ui {

class Sharing;
class StatusLine;
class RunState;

class SharingController : public QObject {
    Q_OBJECT

public:
    /// Shares the logs of @p run through @p sharing; dialogs open over @p window.
    SharingController(Sharing& sharing, const RunState& run, StatusLine& status, QWidget& window, QObject* parent);

    /// "Share Frames of Open Logs" and "Refused Frames...".
    void addMenuItems(QMenu* menu);
    /// Starts sharing as @p settings ask, with the outbox of setOutboxPath().
    void applySettings(const config::ConfigSettings& settings);
    /// Where the frames to share wait; takes effect with the next applySettings().
    void setOutboxPath(const std::string& path) { m_outboxPath = path; }

    void shareOpenLogs();
    void showRefusedFrames();

private:
    void showSharing();

    Sharing& m_sharing;
    const RunState& m_run;
    StatusLine& m_status;
    QWidget& m_window;
    std::string m_outboxPath;
    QAction* m_shareLogsAction = nullptr;
    QAction* m_refusedAction = nullptr;
};

} // namespace veltra::ui
