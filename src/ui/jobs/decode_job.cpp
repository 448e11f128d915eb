#include "decode_job.h"

#include "live/live_decoder.h"
#include "live/pass_recorder.h"
#include "native_text.h"
#include "mqtt/mqtt_feed.h"
#include "outbox/outbox_writer.h"

#include <chrono>
#include <deque>

namespace veltra::ui {

namespace {
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// A live run hands its records over at most this often.
constexpr auto kLiveInterval = std::chrono::milliseconds(100);
} // namespace

DecodeJob::DecodeJob(DecodedFileReceiver& receiver, QObject* parent, Decoder decoder)
    : QObject(parent), m_receiver(receiver), m_decoder(std::move(decoder))
{
}

DecodeJob::~DecodeJob()
{
    cancel();
}

void DecodeJob::cancel(StopDeadline deadline)
{
    m_work.stop(deadline);
}

void DecodeJob::hand(DecodedFile file)
{
    m_receiver.receiveDecodedFile(std::move(file));
}

void DecodeJob::begin(Work::Work work)
{
    const std::uint64_t id = m_work.start(std::move(work), [this](std::optional<LastRecords> last) {
        if (last && *last)
            hand(std::move(**last));
        emit finished(); // a stopped run ends too, so that a new one can be started
    });
    if (id != 0)
        emit started();
    else if (!m_work.startFailure().empty())
        emit startFailed(QString::fromStdString(m_work.startFailure()));
}

void DecodeJob::start(const QList<QByteArray>& files)
{
    if (isRunning())
        return;
    begin([this, files, decoder = m_decoder](const Work::Run& run) -> LastRecords {
        const std::stop_token stopToken = run.stopToken();
        RecordStore store;
        for (qsizetype i = 0; i < files.size() && !stopToken.stop_requested(); ++i) {
            const QByteArray path = files[i];
            run.post([this, path] { emit fileStarted(path); });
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
                run.post([this, path, percent] { emit fileProgress(path, percent); });
            };
            const FileSummary summary = decoder(path.toStdString(), store, options);
            if (summary.stopped)
                break;
            auto file = std::make_shared<DecodedFile>(DecodedFile{path, store.snapshot(), summary});
            run.post([this, file] { hand(std::move(*file)); });
            if (summary.outOfMemory)
                break; // the files after it would fail the same way
        }
        return nullptr; // every file was handed over as it completed
    });
}

namespace {
// Tells the window how a live run stands, from the worker's thread.
using PostState = std::function<void(LinkState)>;

// Where a live run's frames go: the first sink hands each on to the next,
// and the last is the store of the records.
struct LiveSinks {
    explicit LiveSinks(const LiveSource& source)
    {
        for (const LiveSharing& destination : source.sharing) {
            writers.emplace_back(destination.outboxPath, destination.destination, destination.wake);
            first = &shareSinks.emplace_back(writers.back(), first, 1);
        }
        if (source.mqtt)
            first = &feed.emplace(*source.mqtt->messages, source.mqtt->topic, source.mqtt->limits.get(),
                                  first, true);
    }

    // How the link stands, for the MQTT status.
    void setLink(std::string_view state)
    {
        if (feed)
            feed->setLink(state);
    }

    RecordStore store;
    // Each frame goes to the outbox as it comes, on the writer's thread:
    // the decoding never waits for the outbox.
    // A destination's sink hands each frame on to the one before it.
    std::deque<share::OutboxWriter> writers;
    std::deque<share::ShareSink> shareSinks;
    FrameSink* first = &store;
    std::optional<share::MqttFeed> feed;
};

} // namespace

// A live run on the worker's thread: what the link's calls do, and what the
// run keeps between them. Each pass has a recording of its own, opened at its
// first frame and named after its start, as the station's are.
struct DecodeJob::LiveRun {
    LiveRun(DecodeJob& job, const Work::Run& run, const PostState& postState, const LiveSource& source,
            LiveSinks& sinks)
        : job(job), run(run), postState(postState), source(source), name(source.server.text()), sinks(sinks)
    {
        decoder.setBeforeFrame([this] { beforeFrame(); });
    }

    DecodeJob& job;
    const Work::Run& run;
    const PostState& postState;
    const LiveSource& source;
    const std::string name;
    LiveSinks& sinks;
    LiveDecoder decoder{*sinks.first};

    bool inPass = false;
    std::uint64_t passStart = 0;            ///< the records before the pass
    std::unique_ptr<PassRecorder> recorder; ///< of the pass going on; none between passes
    bool recordingFailed = false;
    // The recording of the last pass, closed at its end.
    std::string lastRecording;
    std::uint64_t lastRecordedFrames = 0;
    std::string lastRecordingProblem;
    std::uint64_t handedOver = 0;
    std::chrono::steady_clock::time_point lastHandover = std::chrono::steady_clock::now();
    // Why frames of the pass are not in the outbox, told once each time it changes.
    std::string sharingProblem;

    LinkOptions options();
    LastRecords records() const;
    void handOver(bool now);
    void checkSharing();
    void checkRecording();
    void beforeFrame();
    void endPass();
    void onLinkEvent(const LinkEvent& event);
    LastRecords end();
};

LinkOptions DecodeJob::LiveRun::options()
{
    LinkOptions options;
    options.reconnect = true;
    options.stopToken = run.stopToken();
    options.onBytes = [this](std::span<const std::uint8_t> bytes) {
        decoder.push(bytes);
        handOver(false);
        checkSharing();
        checkRecording();
    };
    options.onQuiet = [this] {
        handOver(true);
        checkSharing();
    };
    options.onEvent = [this](const LinkEvent& event) { onLinkEvent(event); };
    return options;
}

// Each handover says all there is to say of the run, so that the last
// one stands for it whatever was dropped before it.
DecodeJob::LastRecords DecodeJob::LiveRun::records() const
{
    FileSummary summary;
    summary.file = name;
    summary.records = decoder.counts().records;
    summary.timeFrames = decoder.counts().timeFrames;
    auto file = std::make_shared<DecodedFile>(DecodedFile{
        QByteArray::fromStdString(name), sinks.store.snapshot(), summary, true, decoder.counts()});
    if (recorder) {
        file->recording = QByteArray::fromStdString(recorder->path());
        file->recordedFrames = recorder->framesWritten();
        file->recordingProblem = nativeText(recorder->error());
        file->recordingOpen = recorder->isOpen();
    } else {
        file->recording = QByteArray::fromStdString(lastRecording);
        file->recordedFrames = lastRecordedFrames;
        file->recordingProblem = nativeText(lastRecordingProblem);
    }
    return file;
}

// A few times a second at most, however fast the records come.
void DecodeJob::LiveRun::handOver(bool now)
{
    const auto time = std::chrono::steady_clock::now();
    const std::uint64_t frames = decoder.counts().frames();
    if (frames == handedOver || (!now && time - lastHandover < kLiveInterval))
        return;
    handedOver = frames;
    lastHandover = time;
    run.post([job = &job, file = records()] { job->hand(std::move(*file)); });
}

void DecodeJob::LiveRun::checkSharing()
{
    if (sinks.writers.empty())
        return;
    share::OutboxWriterReport now;
    for (const share::OutboxWriter& writer : sinks.writers) {
        const share::OutboxWriterReport one = writer.report();
        now.inMemory = std::max(now.inMemory, one.inMemory);
        now.givenUp = std::max(now.givenUp, one.givenUp);
        if (now.problem.empty())
            now.problem = one.problem;
    }
    const std::string why = now.problem.empty() ? std::string() : " (" + now.problem + ")";
    std::string problem;
    if (now.givenUp > 0)
        problem = std::to_string(now.givenUp) + " frames of this pass given up, not shared" + why;
    else if (!why.empty())
        problem = std::to_string(now.inMemory) + " frames of this pass wait to be queued" + why;
    if (problem != sharingProblem && !problem.empty())
        postState({LinkState::Kind::SharingFailed, 0, nativeText(problem)});
    sharingProblem = problem;
}

void DecodeJob::LiveRun::checkRecording()
{
    if (recorder && !recordingFailed && !recorder->error().empty()) {
        recordingFailed = true;
        postState({LinkState::Kind::RecordingFailed, 0, nativeText(recorder->error())});
    }
}

// The first frame after a pass's end, or the run's first, begins a pass.
void DecodeJob::LiveRun::beforeFrame()
{
    if (inPass)
        return;
    inPass = true;
    passStart = decoder.counts().records;
    recordingFailed = false;
    // The last pass's recording names nothing of this one: not its report either.
    lastRecording.clear();
    lastRecordedFrames = 0;
    lastRecordingProblem.clear();
    postState({LinkState::Kind::PassBegan});
    if (source.recordFolder) {
        recorder = recordPass(*source.recordFolder, systemUtcMilliseconds());
        const bool open = recorder->isOpen();
        postState({open ? LinkState::Kind::Recording : LinkState::Kind::RecordingFailed, 0,
                   nativeText(open ? recorder->path() : recorder->error())});
        if (!open) {
            lastRecordingProblem = recorder->error(); // the pass's end says it went unrecorded
            recorder.reset();
        }
    }
    decoder.setRecorder(recorder.get());
}

// The server closed the connection after the pass's frames: the recording is
// complete, and closed before the window says so.
void DecodeJob::LiveRun::endPass()
{
    inPass = false;
    decoder.setRecorder(nullptr);
    LinkState ended{LinkState::Kind::PassEnded};
    ended.records = decoder.counts().records - passStart;
    ended.utcMilliseconds = systemUtcMilliseconds();
    if (recorder) {
        lastRecording = recorder->path();
        lastRecordedFrames = recorder->framesWritten();
        lastRecordingProblem = recorder->error();
        ended.detail = nativeText(lastRecording);
        ended.problem = nativeText(lastRecordingProblem);
        recorder.reset();
    } else {
        ended.problem = nativeText(lastRecordingProblem);
    }
    handOver(true);
    postState(ended);
}

void DecodeJob::LiveRun::onLinkEvent(const LinkEvent& event)
{
    switch (event.kind) {
    case LinkEvent::Kind::Connected:
        sinks.setLink("connected");
        postState({LinkState::Kind::Connected, 0, {}});
        break;
    case LinkEvent::Kind::ConnectFailed: // never, with reconnect
    case LinkEvent::Kind::AttemptFailed:
        postState({LinkState::Kind::AttemptFailed, 0, QString::fromStdString(event.reason)});
        break;
    case LinkEvent::Kind::Dropped:
        sinks.setLink("disconnected");
        decoder.connectionEnded();
        checkRecording();
        handOver(true);
        if (event.closed && inPass)
            endPass();
        else
            postState({LinkState::Kind::Dropped, 0, QString::fromStdString(event.reason)});
        break;
    case LinkEvent::Kind::Retrying:
        sinks.setLink("connecting");
        postState({LinkState::Kind::Retrying, event.seconds, {}});
        break;
    }
}

// Once the link has stopped: the last handover, with every record decoded.
DecodeJob::LastRecords DecodeJob::LiveRun::end()
{
    sinks.setLink("disconnected");
    // Every record decoded, stopped or not: the window and the recording agree.
    try {
        return records();
    } catch (const std::bad_alloc&) {
        return nullptr; // the last handover stands
    }
}

void DecodeJob::startLive(const LiveSource& source)
{
    if (isRunning())
        return;
    begin([this, source](const Work::Run& run) -> LastRecords {
        const PostState postState = [&](LinkState state) {
            run.post([this, state = std::move(state)] { emit linkChanged(state); });
        };
        LiveSinks sinks(source);
        LiveRun live(*this, run, postState, source, sinks);
        const LinkOptions options = live.options();
        try {
            runKissLink(source.server, options);
        } catch (const std::bad_alloc&) {
            postState({LinkState::Kind::OutOfMemory, 0, QString::number(live.decoder.counts().records)});
        }
        return live.end();
    });
}

} // namespace veltra::ui
