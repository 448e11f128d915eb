#include "decoder/log_fixtures.h"
#include "decoder/telemetry_frame.h"
#include "support/child_process.h"
#include "support/kiss_test_server.h"
#include "ui/jobs/decode_job.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>
#include <mutex>
#include <vector>

namespace veltra {
namespace {

using testing_support::kMarkerField;
using testing_support::markedFrame;

// Decodes each file into one record marked by the file's name; "slow.kss"
// hangs, as on a stalled network file system and deaf to the stop token,
// until the test lets it go.
class ScriptedDecoder {
public:
    FileSummary operator()(const std::string& path, FrameSink& sink, const DecodeOptions&)
    {
        if (path == "slow.kss") {
            std::unique_lock lock(m_mutex);
            m_stalled = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
        }
        sink.appendPayload(payloadOf(markedFrame(kMarkers.at(path))));
        FileSummary summary;
        summary.file = path;
        summary.records = 1;
        const std::lock_guard lock(m_mutex);
        ++m_returned;
        m_changed.notify_all();
        return summary;
    }
    void waitUntilStalled()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stalled; });
    }
    void releaseAndWaitFor(int returned)
    {
        std::unique_lock lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_returned == returned; });
    }

    inline static const std::map<std::string, std::uint32_t> kMarkers{{"a.kss", 1}, {"b.kss", 2}, {"slow.kss", 3}};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stalled = false;
    bool m_released = false;
    int m_returned = 0;
};

struct ReceivedFiles : ui::DecodedFileReceiver {
    void receiveDecodedFile(ui::DecodedFile file) override { files.push_back(std::move(file)); }
    std::vector<ui::DecodedFile> files;
};

TEST(DecodeJob, HandsOverTheFilesOfTheCurrentRunOnlyAndAlwaysEnds)
{
    const struct {
        const char* name;
        QList<QByteArray> firstRun;
        bool cancelWhileStalled;
        QList<QByteArray> secondRun; ///< started after the cancel, while the first worker still hangs
        std::vector<std::vector<std::uint32_t>> received; ///< the markers of each file's records
        int finished;
    } rows[] = {
        {"runs to its end", {"a.kss", "b.kss"}, false, {}, {{1}, {1, 2}}, 1},
        {"cancelled in a hung file", {"slow.kss"}, true, {}, {}, 1},
        {"cancelled after a file", {"a.kss", "slow.kss"}, true, {}, {{1}}, 1},
        {"a new run after a cancel", {"a.kss", "slow.kss"}, true, {"b.kss"}, {{1}, {2}}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedDecoder decoder;
        ReceivedFiles receiver;
        int stalledFiles = 0;
        {
            ui::DecodeJob job(receiver, nullptr, [&](const std::string& path, FrameSink& sink, const DecodeOptions& options) {
                return decoder(path, sink, options);
            });
            QSignalSpy started(&job, &ui::DecodeJob::started);
            QSignalSpy finished(&job, &ui::DecodeJob::finished);

            job.start(row.firstRun);
            EXPECT_TRUE(job.isRunning());
            job.start({"b.kss"}); // ignored: one run at a time
            if (row.cancelWhileStalled) {
                decoder.waitUntilStalled();
                ++stalledFiles;
                QCoreApplication::sendPostedEvents(); // what the worker posted before it hung
                QElapsedTimer clock;
                clock.start();
                job.cancel();
                EXPECT_LT(clock.elapsed(), 1000) << "a cancel never waits for a blocked worker";
                EXPECT_FALSE(job.isRunning());
                EXPECT_EQ(finished.count(), 1) << "a cancelled run is reported finished";
            }
            if (!row.secondRun.isEmpty())
                job.start(row.secondRun);
            // Qt's QTRY macros would leave this test silently on a timeout: gtest's own checks follow.
            QElapsedTimer waited;
            waited.start();
            while (finished.count() < row.finished && waited.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            EXPECT_FALSE(job.isRunning());
            if (stalledFiles > 0)
                decoder.releaseAndWaitFor(static_cast<int>(row.firstRun.size() + row.secondRun.size()));
            QTest::qWait(100); // anything the hung worker posts now would arrive
            EXPECT_EQ(started.count(), row.finished);
            EXPECT_EQ(finished.count(), row.finished);
        }
        ASSERT_EQ(receiver.files.size(), row.received.size()) << "nothing of a cancelled run arrives late";
        for (std::size_t i = 0; i < row.received.size(); ++i) {
            const RecordSnapshot& records = receiver.files[i].records;
            std::vector<std::uint32_t> markers;
            for (std::size_t n = 1; n <= records.recordCount(); ++n)
                markers.push_back(static_cast<std::uint32_t>(records.values(n)[kMarkerField]));
            EXPECT_EQ(markers, row.received[i]) << "file " << i;
            EXPECT_EQ(receiver.files[i].summary.file, receiver.files[i].path.toStdString());
        }
    }
}

TEST(DecodeJob, CancelHandsOverEveryRecordALiveRunDecoded)
{
    std::atomic<bool> done{false}; // outlives the server, whose script reads it
    testing_support::KissTestServer server;
    server.serveOnce([&](const testing_support::ScriptedClient& client) {
        tools::KissLogBuilder log;
        for (std::uint32_t marker = 1; marker <= 500; ++marker)
            log.frame(markedFrame(marker));
        client.send(log.data());
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    ReceivedFiles receiver;
    ui::DecodeJob job(receiver);
    QSignalSpy finished(&job, &ui::DecodeJob::finished);
    testing_support::TempFolder recordings;
    job.startLive({.server = {"127.0.0.1", server.port()}, .recordFolder = recordings.path().string() + "/"});
    // Everything arrives and is decoded while the handovers wait in the queue,
    // as they do when the user clicks Disconnect during a flood. A frame is
    // recorded before it is decoded, and the bytes read are decoded before a
    // stop is seen: once all are recorded, all are the run's.
    ASSERT_TRUE(testing_support::waitFor([&] {
        const std::filesystem::directory_iterator recording(recordings.path());
        return recording != std::filesystem::directory_iterator() &&
               testing_support::recordsIn(recording->path().string()) == 500;
    })) << "the frames were never recorded";
    job.cancel();
    done = true;
    EXPECT_EQ(finished.count(), 1);
    ASSERT_FALSE(receiver.files.empty()) << "the run's last handover was dropped";
    EXPECT_EQ(receiver.files.back().records.recordCount(), 500u);
    EXPECT_EQ(receiver.files.back().summary.records, 500u);
    QTest::qWait(100);
    EXPECT_EQ(receiver.files.size(), 1u) << "nothing of the run arrives after its end";
}

} // namespace
} // namespace veltra
