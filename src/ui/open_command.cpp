#include "open_command.h"

#include <QFile>
#include <QWidget>
#include <QMetaObject>

#include <chrono>

namespace veltra::ui {

namespace {
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
}

OpenCommand::OpenCommand(std::unique_ptr<OpenFileDialog> dialog, QWidget* dialogParent)
    : QObject(dialogParent), m_dialog(std::move(dialog))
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
    if (m_worker.joinable()) {
        m_worker.request_stop();
        m_worker.join();
    }
    m_decoding = false;
}

void OpenCommand::decodeSelection()
{
    if (m_worker.joinable())
        m_worker.join();
    m_decoding = true;
    emit selectionStarted();

    // Everything the worker reports is queued to this object on the window's
    // thread; what is still queued when the object goes is dropped with it.
    const QList<QByteArray> files = m_selection;
    m_worker = std::jthread([this, files](std::stop_token stopToken) {
        auto post = [this](auto&& call) { QMetaObject::invokeMethod(this, std::forward<decltype(call)>(call), Qt::QueuedConnection); };
        // One store for the whole selection: the window gets a snapshot after each
        // file, which shares the records instead of copying them.
        RecordStore store;
        for (qsizetype i = 0; i < files.size() && !stopToken.stop_requested(); ++i) {
            const QByteArray file = files[i];
            post([this, file] { emit fileStarted(file); });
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
                post([this, file, percent] { emit fileProgress(file, percent); });
            };
            const FileSummary summary = decodeLogFile(file.toStdString(), store, options);
            if (summary.stopped)
                return;
            auto records = std::make_shared<RecordStore>(store.snapshot());
            post([this, file, records, summary] { emit fileFinished(file, records, summary); });
            if (summary.outOfMemory)
                break; // the files after it would fail the same way
        }
        post([this] {
            m_decoding = false;
            emit selectionFinished();
        });
    });
}

} // namespace veltra::ui
