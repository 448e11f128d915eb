/*
 * Decodes log files, or the bytes of a live server link, on a detached thread, with one current
 * run at a time. The worker owns its RecordStore and reaches the job through a QPointer, the
 * shared Run and copies of its inputs, since it may outlive the job. What it reports goes through
 * post(), which queues a call to the application and drops it when its run is no longer current.
 * endRun() closes a run from the worker's side, cancel() from the job's.
 */
#include "decode_job.h"

#include "live/live_decoder.h"
#include "live/pass_recorder.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace veltra::ui {

namespace {
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// A live run hands its records over at most this often.
constexpr auto kLiveInterval = std::chrono::milliseconds(100);
// Cancel waits this long for a worker to stop, then leaves it behind.
constexpr auto kCancelWait = std::chrono::milliseconds(500);
} // namespace

// What a worker shares with the job: the worker may outlive the job when it is
// blocked in the file system at exit.
struct DecodeJob::Run {
    explicit Run(std::uint64_t runId) : id(runId) {}
    const std::uint64_t id;
    std::stop_source stop;
    std::mutex mutex;
    // Signals workerEnded, which is guarded by the mutex; cancel() waits for it.
    std::condition_variable ended;
    bool workerEnded = false;
};

DecodeJob::DecodeJob(DecodedFileReceiver& receiver, QObject* parent, Decoder decoder)
    : QObject(parent), m_receiver(receiver), m_decoder(std::move(decoder))
{
}

DecodeJob::~DecodeJob()
{
    cancel();
}

void DecodeJob::cancel()
{
    if (!m_run)
        return;
    // m_run is emptied before the wait, so calls this worker has already queued find no current
    // run and are dropped, and a slot on finished() may start a new run.
    const std::shared_ptr<Run> run = std::exchange(m_run, nullptr);
    run->stop.request_stop();
    {
        std::unique_lock lock(run->mutex);
        // The predicate covers a worker that ended before the wait began: its notification is
        // past, but workerEnded is set and the wait returns at once.
        run->ended.wait_for(lock, kCancelWait, [&] { return run->workerEnded; });
    }
    emit finished(); // a cancelled run ends too, so that a new one can be started
}

std::shared_ptr<DecodeJob::Run> DecodeJob::beginRun()
{
    // Called while the thread's captures are set up, that is on the caller's thread before the
    // worker exists, so started() precedes whatever the run reports. Ids count up from 1: what run
    // 1 still posts is dropped once run 2 is current.
    m_run = std::make_shared<Run>(++m_lastRunId);
    emit started();
    return m_run;
}

// Everything a worker reports carries its run's id; it is queued to the
// application and delivered only while the job lives and that run is still
// its current one.
void DecodeJob::post(const QPointer<DecodeJob>& job, const std::shared_ptr<Run>& run,
                     std::function<void(DecodeJob&)> call)
{
    QMetaObject::invokeMethod(qApp, [job, id = run->id, call = std::move(call)] {
        if (job && job->m_run && job->m_run->id == id)
            call(*job);
    }, Qt::QueuedConnection);
}

// The worker's last word: the run is finished, unless a cancel finished it before.
void DecodeJob::endRun(const QPointer<DecodeJob>& job, const std::shared_ptr<Run>& run)
{
    post(job, run, [](DecodeJob& self) {
        self.m_run.reset();
        emit self.finished();
    });
    // Set after the last post(), so a cancel() that sees workerEnded knows this worker queues
    // nothing more.
    const std::lock_guard lock(run->mutex);
    run->workerEnded = true;
    run->ended.notify_all();
}

void DecodeJob::start(const QList<QByteArray>& files)
{
    if (m_run)
        return;
    const QPointer<DecodeJob> job(this);
    std::thread([job, run = beginRun(), files, decoder = m_decoder] {
        auto post = [&](std::function<void(DecodeJob&)> call) { DecodeJob::post(job, run, std::move(call)); };
        const std::stop_token stopToken = run->stop.get_token();
        RecordStore store;
        for (qsizetype i = 0; i < files.size() && !stopToken.stop_requested(); ++i) {
            const QByteArray path = files[i];
            post([path](DecodeJob& self) { emit self.fileStarted(path); });
            if (path.isEmpty())
                continue;

            auto lastReport = std::chrono::steady_clock::now();
            DecodeOptions options;
            options.stopToken = stopToken;
            options.onProgress = [&](std::uint64_t read, std::uint64_t size) {
                const auto now = std::chrono::steady_clock::now();
                // A size of 0 is left out because the percent divides by it; 3 of 8 bytes read
                // give 300 / 8 = 37. A file decoded within the interval reports no percent at all.
                if (now - lastReport < kProgressInterval || size == 0)
                    return;
                lastReport = now;
                const int percent = static_cast<int>(read * 100 / size);
                post([path, percent](DecodeJob& self) { emit self.fileProgress(path, percent); });
            };
            const FileSummary summary = decoder(path.toStdString(), store, options);
            // A file cut short by a stop is not handed over; those before it were.
            if (summary.stopped)
                break;
            // std::function needs a callable that can be copied; with a shared pointer the copies
            // share one file, and the single delivery can move it out.
            auto file = std::make_shared<DecodedFile>(DecodedFile{path, store.snapshot(), summary});
            post([file](DecodeJob& self) { self.m_receiver.receiveDecodedFile(std::move(*file)); });
            if (summary.outOfMemory)
                break; // the files after it would fail the same way
        }
        endRun(job, run);
    }).detach();
}

void DecodeJob::startLive(const LiveSource& source)
{
    if (m_run)
        return;
    const QPointer<DecodeJob> job(this);
    std::thread([job, run = beginRun(), source] {
        auto post = [&](std::function<void(DecodeJob&)> call) { DecodeJob::post(job, run, std::move(call)); };
        auto postState = [&](LinkState state) {
            post([state = std::move(state)](DecodeJob& self) { emit self.linkChanged(state); });
        };
        const std::string name = source.server.text();
        // Declared before the decoder that holds a pointer to it, so it is destroyed after the
        // decoder. It stays empty when no folder is given or the recording cannot be opened; the
        // run then goes on without one.
        std::optional<PassRecorder> recorder;
        if (source.recordFolder) {
            recorder.emplace(recordingName(*source.recordFolder, systemUtcMilliseconds()));
            const bool open = recorder->isOpen();
            postState({open ? LinkState::Kind::Recording : LinkState::Kind::RecordingFailed, 0,
                       QFile::decodeName(QByteArray::fromStdString(open ? recorder->path() : recorder->error()))});
            if (!open)
                recorder.reset();
        }
        RecordStore store;
        LiveDecoder decoder(store, recorder ? &*recorder : nullptr);
        bool recordingFailed = false;
        std::uint64_t handedOver = 0;
        auto lastHandover = std::chrono::steady_clock::now();
        // A few times a second at most, however fast the records come.
        auto handOver = [&](bool now) {
            const auto time = std::chrono::steady_clock::now();
            // The flag skips the interval but not the test for new records: with 10 handed over at
            // 0 ms, 15 at 40 ms wait for bytes at 100 ms or later, or for a handOver(true).
            if (decoder.counts().records == handedOver || (!now && time - lastHandover < kLiveInterval))
                return;
            handedOver = decoder.counts().records;
            lastHandover = time;
            FileSummary summary;
            summary.file = name;
            summary.records = decoder.counts().records;
            summary.timeFrames = decoder.counts().timeFrames;
            auto file = std::make_shared<DecodedFile>(DecodedFile{QByteArray::fromStdString(name), store.snapshot(),
                                                                  summary, true});
            post([file](DecodeJob& self) { self.m_receiver.receiveDecodedFile(std::move(*file)); });
        };

        LinkOptions options;
        options.reconnect = true;
        options.stopToken = run->stop.get_token();
        options.onBytes = [&](std::span<const std::uint8_t> bytes) {
            decoder.push(bytes);
            handOver(false);
            // recordingFailed makes this a single report, however many bytes follow the failure.
            if (recorder && !recordingFailed && !recorder->error().empty()) {
                recordingFailed = true;
                postState({LinkState::Kind::RecordingFailed, 0,
                           QFile::decodeName(QByteArray::fromStdString(recorder->error()))});
            }
        };
        options.onQuiet = [&] { handOver(true); };
        options.onEvent = [&](const LinkEvent& event) {
            switch (event.kind) {
            case LinkEvent::Kind::Connected: postState({LinkState::Kind::Connected, 0, {}}); break;
            case LinkEvent::Kind::ConnectFailed:
                postState({LinkState::Kind::ConnectFailed, 0, QString::fromStdString(event.reason)});
                break;
            case LinkEvent::Kind::Dropped:
                decoder.connectionEnded();
                handOver(true);
                break;
            case LinkEvent::Kind::Retrying: postState({LinkState::Kind::Retrying, event.seconds, {}}); break;
            }
        };
        try {
            if (runKissLink(source.server, options) == LinkEnd::ConnectFailed && recorder)
                recorder->removeIfEmpty();
            // Hands over what the interval still held back. It has to come before endRun(), whose
            // queued call empties m_run, after which this run's posts are dropped.
            handOver(true);
        } catch (const std::bad_alloc&) {
            postState({LinkState::Kind::ConnectFailed, 0,
                       QStringLiteral("out of memory after %1 records").arg(decoder.counts().records)});
        }
        endRun(job, run);
    }).detach();
}

} // namespace veltra::ui
