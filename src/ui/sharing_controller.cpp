/*
 * Ties the sharing service to the window. The two menu actions call into the service, and its
 * changed and queued signals come back as text in the status line. addMenuItems() has to run
 * before showSharing() is first reached, by signal or otherwise, since that method sets the state
 * of both actions.
 */
#include "sharing_controller.h"

#include "refused_frames_dialog.h"
#include "sharing.h"
#include "status_line.h"
#include "ui/jobs/run_state.h"

#include <QAction>
#include <QMenu>

namespace veltra::ui {

SharingController::SharingController(Sharing& sharing, const RunState& run, StatusLine& status, QWidget& window,
                                     QObject* parent)
    : QObject(parent), m_sharing(sharing), m_run(run), m_status(status), m_window(window)
{
    // This object is the receiver or the context of both connections, so they end when it is
    // destroyed.
    connect(&m_sharing, &Sharing::changed, this, &SharingController::showSharing);
    connect(&m_sharing, &Sharing::queued, this, [this](const QString& message) { m_status.showMessage(message); });
}

void SharingController::addMenuItems(QMenu* menu)
{
    m_shareLogsAction = menu->addAction(QStringLiteral("Share Frames of Open Logs"), this, &SharingController::shareOpenLogs);
    m_shareLogsAction->setObjectName(QStringLiteral("MenuFileShare"));
    m_refusedAction = menu->addAction(QStringLiteral("Refused Frames..."), this, &SharingController::showRefusedFrames);
    m_refusedAction->setObjectName(QStringLiteral("MenuFileRefused"));
}

void SharingController::applySettings(const config::ConfigSettings& settings)
{
    m_sharing.configure(settings, m_outboxPath);
}

void SharingController::showSharing()
{
    m_status.showSharing(m_sharing.statusText(), m_sharing.details(), m_sharing.hasTrouble());
    m_shareLogsAction->setEnabled(m_sharing.isOn());
    // Refused frames stay viewable after sharing is turned off: off with 3 refused leaves the item
    // enabled, off with 0 disables it.
    m_refusedAction->setEnabled(m_sharing.isOn() || m_sharing.refusedCount() > 0);
}

void SharingController::shareOpenLogs()
{
    // This method is public, so it does not rely on the menu item being disabled. The service's
    // own text, if there is one, goes before the general hint.
    if (!m_sharing.isOn()) {
        m_status.showMessage(m_sharing.statusText().isEmpty()
                                 ? QStringLiteral("Sharing is off: set SHARE = YES or INFLUX_URL in conf.ini")
                                 : m_sharing.statusText());
        return;
    }
    // The logs on display: the files of a file run, the recording of a live one.
    const QList<QByteArray> logs = m_run.isLive() ? (m_run.recording().isEmpty() ? QList<QByteArray>{}
                                                                                  : QList<QByteArray>{m_run.recording()})
                                                  : m_run.inputs();
    // A live run without a recording ends here too, as its list is empty.
    if (logs.isEmpty()) {
        m_status.showMessage(QStringLiteral("No open log to share"));
        return;
    }
    if (m_sharing.isQueueing()) {
        m_status.showMessage(QStringLiteral("Frames are being queued to share"));
        return;
    }
    m_sharing.shareLogs(logs);
    m_status.showMessage(QStringLiteral("Queueing the frames of %1 log(s) to share").arg(logs.size()));
}

void SharingController::showRefusedFrames()
{
    // open() returns at once, so the dialog lives on the heap and deletes itself on closing.
    auto* dialog = new RefusedFramesDialog(m_sharing, &m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace veltra::ui
