#include "decode_job.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace veltra::ui {

namespace {
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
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
    const std::shared_ptr<Run> run = std::exchange(m_run, nullptr);
    run->stop.request_stop();
    {
        std::unique_lock lock(run->mutex);
        run->ended.wait_for(lock, kCancelWait, [&] { return run->workerEnded; });
    }
    emit finished(); // a cancelled run ends too, so that a new one can be started
}

void DecodeJob::start(const QList<QByteArray>& files)
{
    if (m_run)
        return;
    m_run = std::make_shared<Run>(++m_lastRunId);
    emit started();

    // Everything the worker reports carries its run's id; it is queued to the
    // application and delivered only while this job lives and that run is
    // still its current one.
    const QPointer<DecodeJob> job(this);
    std::thread([job, run = m_run, files, decoder = m_decoder] {
        auto post = [&](auto&& call) {
            QMetaObject::invokeMethod(qApp, [job, id = run->id, call = std::forward<decltype(call)>(call)] {
                if (job && job->m_run && job->m_run->id == id)
                    call(*job);
            }, Qt::QueuedConnection);
        };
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
                if (now - lastReport < kProgressInterval || size == 0)
                    return;
                lastReport = now;
                const int percent = static_cast<int>(read * 100 / size);
                post([path, percent](DecodeJob& self) { emit self.fileProgress(path, percent); });
            };
            const FileSummary summary = decoder(path.toStdString(), store, options);
            if (summary.stopped)
                break;
            auto file = std::make_shared<DecodedFile>(DecodedFile{path, store.snapshot(), summary});
            post([file](DecodeJob& self) { self.m_receiver.receiveDecodedFile(std::move(*file)); });
            if (summary.outOfMemory)
                break; // the files after it would fail the same way
        }
        post([](DecodeJob& self) {
            self.m_run.reset();
            emit self.finished();
        });
        const std::lock_guard lock(run->mutex);
        run->workerEnded = true;
        run->ended.notify_all();
    }).detach();
}

} // namespace veltra::ui
