#pragma once

// Live runs: "Connect to KISS Server..." and "Disconnect", where the link
// stands and what the status line says of it, the records of the pass as they
// come, and its recording.

#include "config/config_file.h"
#include "decoder/record_store.h"
#include "limits/field_limits.h"
#include "ui/jobs/run_state.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <string>

class QAction;
class QMenu;
class QWidget;

namespace veltra::ui {

class Sharing;
class StatusLine;

class LiveController : public QObject {
    Q_OBJECT

public:
    /// Decodes live with @p decode into @p records, as the run @p run; the pass
    /// is shared through @p sharing and published judged by @p limits. The
    /// connect dialog opens over @p window.
    LiveController(RecordSnapshot& records, RunState& run, DecodeJob& decode, const Sharing& sharing,
                   const LimitTable& limits, StatusLine& status, QWidget& window, QObject* parent);

    /// "Connect to KISS Server..." and "Disconnect".
    void addMenuItems(QMenu* menu);
    /// The server offered and the recording folder, as conf.ini sets them.
    void applySettings(const config::ConfigSettings& settings);

    /// Decodes live from @p server, as "Connect to KISS Server..." does;
    /// @p record records the pass in the recording folder.
    void connectToServer(const ServerAddress& server, bool record);
    /// "Disconnect": ends the live run; its records stay.
    void disconnectFromServer();
    /// The live feed so far, as the decode job hands it over.
    void receiveLiveRecords(DecodedFile feed);

signals:
    /// The pass brought records; @p first: its first, so that a new run begins
    /// on screen. Record @p firstNew is the first of them.
    void recordsArrived(bool first, std::size_t firstNew);

private:
    void showConnectDialog();
    void onRunStarted();
    void onRunFinished();
    void onLinkChanged(const LinkState& state);
    void showPassEnd(const LinkState& state);

    RecordSnapshot& m_records;
    RunState& m_run;
    DecodeJob& m_decode;
    const Sharing& m_sharing;
    const LimitTable& m_limits;
    StatusLine& m_status;
    QWidget& m_window;
    QAction* m_connectAction = nullptr;
    QAction* m_disconnectAction = nullptr;
    QString m_retryMessage;     ///< the last "…, retrying in N s" shown
    std::string m_kissServer;   ///< conf.ini's KISS_SERVER
    std::string m_recordDir;    ///< recordings go here, ending in "/" unless empty
    bool m_recordPasses = true; ///< the choice of the last Connect
};

} // namespace veltra::ui
