#pragma once

// Decodes on a thread of its own and hands the records to its receiver: a
// selection of log files, each file as it completes, or a live feed from a
// KISS TCP server, a few times a second as records come.

#include "background_work.h"
#include "decoder/log_file_reader.h"
#include "decoder/record_store.h"
#include "limits/field_limits.h"
#include "live/kiss_tcp_client.h"
#include "live/live_decoder.h"
#include "mqtt/mqtt_publisher.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltra::ui {

/// One file of a selection, decoded; or the live feed so far.
struct DecodedFile {
    QByteArray path; ///< in the file system's own bytes; a live feed's "host:port"
    /// The records of the selection so far, this file's last. A snapshot: it
    /// shares the records with the decode that goes on behind it.
    RecordSnapshot records;
    FileSummary summary;
    bool live = false;
    // Of a live run:
    LiveCounts counts{};
    QByteArray recording{}; ///< the recording of the pass going on, or of the last one
    std::uint64_t recordedFrames = 0;
    QString recordingProblem{}; ///< why the recording failed, if it did
    bool recordingOpen = false; ///< the recording still grows: its pass goes on
};

/// Where a live run stands. A live run keeps trying to connect until it is
/// cancelled. A pass begins with the first frame that counts (a time frame or
/// a data frame) and ends when the server closes the connection in order after
/// it, as a TNC does once its satellite has set; a connection lost to an error
/// leaves the pass going on, and its next connection goes on with it.
struct LinkState {
    enum class Kind {
        Connected,
        Dropped,         ///< the connection ended, and no pass with it; `detail` says why
        AttemptFailed,   ///< an attempt to connect failed; `detail` says why
        Retrying,        ///< another try in `seconds`; counted down every second
        PassBegan,       ///< the first frame of a pass came
        PassEnded,       ///< `records` records, at `utcMilliseconds`; recorded to `detail` unless it is empty
        Recording,       ///< the pass is recorded to `detail`
        RecordingFailed, ///< `detail` says why; decoding goes on
        OutOfMemory,     ///< after `detail` records; the run ends, and they are kept
        SharingFailed,   ///< frames of the pass wait to be queued, or were given up; `detail` says so
    };
    Kind kind;
    int seconds = 0;
    QString detail{};
    std::uint64_t records = 0;
    std::uint64_t utcMilliseconds = 0;
    QString problem{}; ///< of a pass ended: why its recording stopped, if it did
};

/// Where a live run queues its frames to share, for one destination.
struct LiveSharing {
    std::string outboxPath;
    std::string destination;    ///< its key (share::Destination::key())
    std::function<void()> wake; ///< frames were queued; callable from any thread
};

/// Where a live run publishes its records on MQTT.
struct LiveMqtt {
    std::shared_ptr<share::MessageSink> messages;
    std::string topic;
    std::shared_ptr<const LimitTable> limits; ///< none: no levels, no alarms
};

struct LiveSource {
    ServerAddress server;
    /// Where the recording goes (a folder ending in "/", or empty for the
    /// working folder); nothing: no recording.
    std::optional<std::string> recordFolder{};
    /// Where the frames of the pass are queued to share, a destination each; none: not shared.
    std::vector<LiveSharing> sharing{};
    /// The live feed on MQTT; nothing: none.
    std::optional<LiveMqtt> mqtt{};
};

/// Whoever shows the decoded files.
class DecodedFileReceiver {
public:
    virtual void receiveDecodedFile(DecodedFile file) = 0;

protected:
    ~DecodedFileReceiver() = default;
};

class DecodeJob : public QObject {
    Q_OBJECT

public:
    /// How a file is decoded: decodeLogFile(), or a stand-in in tests.
    using Decoder = std::function<FileSummary(const std::string& path, FrameSink& sink, const DecodeOptions& options)>;

    explicit DecodeJob(DecodedFileReceiver& receiver, QObject* parent = nullptr, Decoder decoder = decodeLogFile);
    ~DecodeJob() override;

    /// Decodes @p files, paths in the file system's own bytes, one after another
    /// into one set of records. Ignored while a run is going on.
    void start(const QList<QByteArray>& files);
    /// Decodes what @p source's server sends, reconnecting after a drop, until cancel().
    void startLive(const LiveSource& source);
    /// Ends the run and reports it finished. What the worker decoded up to the
    /// stop is handed over first: a live run's every record. Returns within
    /// half a second even when the worker is blocked in the file system: it is
    /// then left to end on its own, and nothing it reports arrives.
    void cancel(StopDeadline deadline = std::nullopt);
    /// Asks the run to stop, without waiting: cancel() follows.
    void requestStop() { m_work.requestStop(); }
    bool isRunning() const { return m_work.isRunning(); }

signals:
    /// A run begins: what was received before belongs to an older one.
    void started();
    void fileStarted(const QByteArray& path);
    void fileProgress(const QByteArray& path, int percent);
    void linkChanged(const veltra::ui::LinkState& state);
    /// The run ended: every file decoded, or cancelled.
    void finished();
    /// No run began: its thread could not be started, for @p reason.
    void startFailed(const QString& reason);

private:
    /// A run's last handover: the records up to its end, or nothing new.
    using LastRecords = std::shared_ptr<DecodedFile>;
    using Work = BackgroundWork<LastRecords>;
    // A live run on the worker's thread.
    struct LiveRun;

    void begin(Work::Work work);
    void hand(DecodedFile file);

    DecodedFileReceiver& m_receiver;
    Decoder m_decoder;
    Work m_work{this};
};

} // namespace veltra::ui
