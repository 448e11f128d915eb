/*
 * Reads and writes small text files, either directly or through a writer that keeps one write
 * under way and at most one text waiting. When a write ends, its callback starts the waiting one.
 */
#include "state_file.h"

#include "config/config_file.h"
#include "export/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace veltra::ui {

std::optional<std::string> readStateFile(const QString& path)
{
    std::string problem;
    return config::readConfigText(QFile::encodeName(path).toStdString(), problem);
}

bool writeStateFile(const QString& path, const std::string& text)
{
    QDir().mkpath(QFileInfo(path).path());
    return writeFileAtomically(QFile::encodeName(path).toStdString(), [&](std::ostream& out) { out << text; })
        .empty();
}

void StateFileWriter::write(std::string text, std::function<void(bool)> done)
{
    if (m_path.isEmpty())
        return;
    // With A being written and B waiting, a new C replaces B: A and C reach the disk, and B's
    // callback is dropped unheard.
    m_waiting = Waiting{std::move(text), std::move(done)};
    if (!m_work.isRunning())
        startWaiting();
}

void StateFileWriter::startWaiting()
{
    if (!m_waiting)
        return;
    Waiting next = std::move(*m_waiting);
    m_waiting.reset();
    const std::uint64_t id = m_work.start(
        [path = m_path, text = std::move(next.text)](const BackgroundWork<bool>::Run&) {
            return writeStateFile(path, text);
        },
        [this, done = next.done](std::optional<bool> written) {
            if (done)
                done(written.value_or(false));
            if (written) // not when the write was left behind, as at exit
                startWaiting();
        });
    // The callback above holds a copy of done rather than taking it, because it is still needed
    // here when start() gives 0.
    if (id == 0 && next.done) // no thread to be had: the state is not worth a message
        next.done(false);
}

} // namespace veltra::ui
