#include "open_command.h"

#include <QApplication>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace veltra::ui {

namespace {
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// Exit waits this long for a worker to stop, then leaves it behind.
constexpr auto kStopWait = std::chrono::milliseconds(500);
}

// What a worker shares with the command: the worker may outlive the command
// when it is blocked in the file system at exit.
struct OpenCommand::Run {
    std::stop_source stop;
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
};

OpenCommand::OpenCommand(std::unique_ptr<OpenFileDialog> dialog, QWidget* dialogParent, Decoder decoder)
    : QObject(dialogParent), m_dialog(std::move(dialog)), m_decoder(std::move(decoder))
{
}

OpenCommand::~OpenCommand()
{
    stop();
}

void OpenCommand::run()
{
    if (m_decoding)
        return;
    const DialogChoice choice = m_dialog->choose(static_cast<QWidget*>(parent()));
    switch (choice.outcome) {
    case DialogChoice::Outcome::Accepted:
        m_selection.clear();
        for (const QString& file : choice.files)
            m_selection << QFile::encodeName(file);
        break;
    case DialogChoice::Outcome::Cancelled:
        break;
    case DialogChoice::Outcome::NamesTooLong:
        emit namesTooLong();
        return;
    case DialogChoice::Outcome::Failed:
        return;
    }
    if (!m_selection.isEmpty())
        decodeSelection();
}

void OpenCommand::openSelection(const QList<QByteArray>& files)
{
    if (m_decoding || files.isEmpty())
        return;
    m_selection = files;
    decodeSelection();
}

void OpenCommand::stop()
{
    if (!m_run)
        return;
    m_run->stop.request_stop();
    {
        std::unique_lock lock(m_run->mutex);
        m_run->ended.wait_for(lock, kStopWait, [this] { return m_run->finished; });
    }
    m_run.reset();
    m_decoding = false;
    emit selectionFinished(); // a stopped run ends too, so that Open is offered again
}

void OpenCommand::decodeSelection()
{
    m_decoding = true;
    emit selectionStarted();

    // Everything the worker reports is queued to the application and delivered
    // only while this command lives and the run is still its current one.
    auto run = std::make_shared<Run>();
    m_run = run;
    const QPointer<OpenCommand> command(this);
    const QList<QByteArray> files = m_selection;
    std::thread([command, run, files, decoder = m_decoder] {
        auto post = [&](auto&& call) {
            QMetaObject::invokeMethod(qApp, [command, run, call = std::forward<decltype(call)>(call)] {
                if (command && command->m_run == run)
                    call(*command);
            }, Qt::QueuedConnection);
        };
        const std::stop_token stopToken = run->stop.get_token();
        // One store for the whole selection: the window gets a snapshot after each
        // file, which shares the records instead of copying them.
        RecordStore store;
        for (qsizetype i = 0; i < files.size() && !stopToken.stop_requested(); ++i) {
            const QByteArray file = files[i];
            post([file](OpenCommand& self) { emit self.fileStarted(file); });
            if (file.isEmpty())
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
                post([file, percent](OpenCommand& self) { emit self.fileProgress(file, percent); });
            };
            const FileSummary summary = decoder(file.toStdString(), store, options);
            if (summary.stopped)
                break;
            auto records = std::make_shared<RecordStore>(store.snapshot());
            post([file, records, summary](OpenCommand& self) { emit self.fileFinished(file, records, summary); });
            if (summary.outOfMemory)
                break; // the files after it would fail the same way
        }
        if (!stopToken.stop_requested())
            post([](OpenCommand& self) {
                self.m_decoding = false;
                self.m_run.reset();
                emit self.selectionFinished();
            });
        const std::lock_guard lock(run->mutex);
        run->finished = true;
        run->ended.notify_all();
    }).detach();
}

} // namespace veltra::ui
