/*
 * Takes a live connection from the connect dialog to the closing message, leaving the decoding to
 * a shared job. Connecting describes the run in the shared run state, then starts the job; from
 * there the job's signals drive the menu items and the status line, and the feed brings records
 * that replace the shared store and are announced by a signal. Disconnecting merely cancels the
 * job, and the tidying up happens when the job reports that it has finished. The start and finish
 * handlers serve file runs too.
 */
#include "live_controller.h"

#include "connect_dialog.h"
#include "live/pass_recorder.h"
#include "sharing.h"
#include "status_line.h"
#include "summary_text.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QMenu>

#include <chrono>

namespace veltra::ui {

LiveController::LiveController(RecordSnapshot& records, RunState& run, DecodeJob& decode, const Sharing& sharing,
                               const LimitTable& limits, StatusLine& status, QWidget& window, QObject* parent)
    : QObject(parent), m_records(records), m_run(run), m_decode(decode), m_sharing(sharing), m_limits(limits),
      m_status(status), m_window(window)
{
    connect(&m_decode, &DecodeJob::started, this, &LiveController::onRunStarted);
    connect(&m_decode, &DecodeJob::finished, this, &LiveController::onRunFinished);
    connect(&m_decode, &DecodeJob::linkChanged, this, &LiveController::onLinkChanged);
}

// The run handlers use these actions without checking them, so the menu must be built before a run
// starts. Disconnect begins disabled and is enabled in connectToServer() alone, so a file run
// leaves it off.
void LiveController::addMenuItems(QMenu* menu)
{
    m_connectAction = menu->addAction(QStringLiteral("Connect to KISS Server..."), this, &LiveController::showConnectDialog);
    m_connectAction->setObjectName(QStringLiteral("MenuFileConnect"));
    m_disconnectAction = menu->addAction(QStringLiteral("Disconnect"), this, &LiveController::disconnectFromServer);
    m_disconnectAction->setObjectName(QStringLiteral("MenuFileDisconnect"));
    m_disconnectAction->setEnabled(false);
}

void LiveController::applySettings(const config::ConfigSettings& settings)
{
    m_kissServer = settings.kissServer;
    m_recordDir = settings.recordDir;
}

// Every run shows where it stands: a file run hides the live places.
void LiveController::onRunStarted()
{
    m_status.showRun(m_run);
    m_connectAction->setEnabled(false);
}

void LiveController::onRunFinished()
{
    // Either kind of run frees Connect again. What follows is for live runs, whose state is ended
    // before the status line shows it.
    m_connectAction->setEnabled(true);
    m_disconnectAction->setEnabled(false);
    if (!m_run.isLive())
        return;
    m_run.end();
    m_status.showRun(m_run);
    // Running out of memory keeps its own words.
    if (m_run.link() && m_run.link()->kind == LinkState::Kind::OutOfMemory)
        return;
    // Builds up, say, "Disconnected from S - 840 records in 3 passes, the last recorded to F",
    // followed by the recording's problem if there was one. receiveLiveRecords() replaces the
    // store only when records come, so the store's count says nothing about a run that got none;
    // that run reports 0.
    QString text = QStringLiteral("Disconnected from %1 - %2 records")
                       .arg(m_run.server())
                       .arg(m_run.hasRecords() ? m_records.recordCount() : 0);
    if (m_run.passes() > 1)
        text += QStringLiteral(" in %1 passes").arg(m_run.passes());
    const QString recording = QFile::decodeName(m_run.recording());
    if (!recording.isEmpty())
        text += (m_run.recordedPasses() > 1 ? QStringLiteral(", the last recorded to ")
                                            : QStringLiteral(", recorded to ")) +
                recording;
    if (!m_run.recordingProblem().isEmpty())
        text += QStringLiteral("; ") + m_run.recordingProblem();
    m_status.showMessage(text, StatusLine::Tone::Ordinary, {recording});
}

void LiveController::showConnectDialog()
{
    if (m_decode.isRunning())
        return;
    // A configured address that cannot be parsed gives way to localhost and the default port.
    const ServerAddress server = parseServerAddress(m_kissServer).value_or(ServerAddress{"localhost", kDefaultKissPort});
    auto* dialog = new ConnectDialog(server, m_recordPasses, &m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the choice arrives through the accepted signal. server() may hold
    // no address, and then nothing is started.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (const std::optional<ServerAddress> chosen = dialog->server())
            connectToServer(*chosen, dialog->record());
    });
    dialog->open();
}

void LiveController::connectToServer(const ServerAddress& server, bool record)
{
    // Checked here as well as before the dialog opens, since this method is also open to direct
    // calls and a run may have begun while the dialog stood open.
    if (m_decode.isRunning())
        return;
    m_kissServer = server.text(); // offered again next time
    m_recordPasses = record;
    // Without a recording, the pass's outputs are named after its UTC start.
    const QByteArray passName = QByteArray::fromStdString(recordingName(m_recordDir, systemUtcMilliseconds()));
    LiveSource source{.server = server};
    source.sharing = m_sharing.liveSharing();
    source.mqtt = m_sharing.liveMqtt(m_limits);
    if (record)
        source.recordFolder = m_recordDir; // made by the run as its first pass begins
    // The new run state must be in place before startLive(), so that signals sent while starting
    // find the new run. If the job is not running afterwards, the old state comes back, so that
    // the run before is still the one described.
    const RunState before = m_run;
    m_run = RunState::ofServer(QString::fromStdString(server.text()), passName, record);
    m_decode.startLive(source);
    if (!m_decode.isRunning()) {
        m_run = before; // it has said why
        return;
    }
    m_disconnectAction->setEnabled(true);
    m_status.showMessage(QStringLiteral("Connecting to %1").arg(m_run.server()));
}

void LiveController::disconnectFromServer()
{
    // The job is shared, so without this check a file being decoded would be cancelled too. The
    // closing message and the menu items are left to onRunFinished().
    if (m_run.isLive())
        m_decode.cancel();
}

void LiveController::onLinkChanged(const LinkState& state)
{
    // Must be worked out before linkChanged() takes in the new state: compared afterwards, the
    // first retry would look like one already under way, and its start would go unannounced.
    const bool retryStarts = state.kind == LinkState::Kind::Retrying &&
                             !(m_run.link() && m_run.link()->kind == LinkState::Kind::Retrying);
    m_run.linkChanged(state);
    switch (state.kind) {
    case LinkState::Kind::RecordingFailed: m_status.showMessage(state.detail); break;
    case LinkState::Kind::Connected:
        m_status.showMessage(QStringLiteral("Connected to %1").arg(m_run.server()));
        break;
    case LinkState::Kind::Retrying: {
        // Said when the retrying starts, and kept in step with the place's
        // countdown for as long as no other message took its place; the
        // countdown adds no line to the messages' history. Between passes
        // the place alone counts down: a server away then is no trouble.
        const bool stillShown = !m_retryMessage.isEmpty() && m_status.text() == m_retryMessage;
        // For example, "P, retrying in 5 s" turns to 4 s in place as long as the line still shows
        // the 5 s text. Once another message stands there the texts differ, and the countdown
        // leaves it alone until a new spell of retrying begins.
        if ((retryStarts || stillShown) && !m_run.problem().isEmpty() && !m_run.betweenPasses()) {
            m_retryMessage = QStringLiteral("%1, retrying in %2 s").arg(m_run.problem()).arg(state.seconds);
            if (retryStarts)
                m_status.showMessage(m_retryMessage, StatusLine::Tone::Trouble);
            else
                m_status.updateMessage(m_retryMessage);
        }
        break;
    }
    case LinkState::Kind::PassEnded: showPassEnd(state); break;
    case LinkState::Kind::PassBegan: break; // its first records show it
    case LinkState::Kind::SharingFailed: m_status.showMessage(QStringLiteral("Sharing: ") + state.detail); break;
    case LinkState::Kind::OutOfMemory:
        m_status.showMessage(
            QStringLiteral("Out of memory after %1 records: disconnected from %2; the records so far are kept")
                .arg(state.detail, m_run.server()));
        break;
    case LinkState::Kind::Recording: break; // the recording's place shows it
    case LinkState::Kind::Dropped:
    case LinkState::Kind::AttemptFailed: break; // said when the retrying starts
    }
    // Reached by kinds that bring no message too, so that the places in the status line follow the
    // new state.
    m_status.showRun(m_run);
}

void LiveController::showPassEnd(const LinkState& state)
{
    const QString time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(state.utcMilliseconds), Qt::UTC)
                             .toString(QStringLiteral("hh:mm:ss"));
    // The text names either the recording's problem or its file, not both. With neither, the pass
    // is reported by its time and count alone.
    QString text = QStringLiteral("Pass ended %1 UTC: %2 records").arg(time).arg(state.records);
    // A recording that stopped is named with its reason: it holds the pass only in part.
    if (!state.problem.isEmpty())
        text += QStringLiteral("; ") + state.problem;
    else if (!state.detail.isEmpty())
        text += QStringLiteral(", recorded to ") + state.detail;
    text += QStringLiteral("; waiting for the next pass");
    m_status.showMessage(text, StatusLine::Tone::Ordinary, {state.detail});
}

void LiveController::receiveLiveRecords(DecodedFile feed)
{
    // The run state reads the feed before its records are moved out below.
    m_run.feedReceived(feed);
    if (!feed.records.empty()) {
        const bool first = !m_run.hasRecords();
        // Taken before the store is replaced. A feed holds the run's records from the first on, so
        // growing from 100 to 130 makes 101 the first new one. The first feed reports 2 instead,
        // since record 1 has no predecessor to be compared with.
        const std::size_t previousCount = first ? 0 : m_records.recordCount();
        m_records = std::move(feed.records);
        emit recordsArrived(first, first ? 2 : previousCount + 1);
        // The time of the last record; there is one, as the feed was not empty.
        m_run.recordsReceived(clockTime(m_records.timeText(m_records.recordCount())));
    }
    m_status.showRun(m_run);
}

} // namespace veltra::ui
