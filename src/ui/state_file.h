#pragma once

// The small files of the user's state folder that the window keeps between
// runs: where its windows stood, which folders the exports went to. Losing
// one costs the user a click, so neither call reports why it failed.

#include "ui/jobs/background_work.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace veltra::ui {

/// The text of the state file @p path; none when it is missing, damaged or
/// cannot be read.
std::optional<std::string> readStateFile(const QString& path);

/// Replaces the state file @p path with @p text atomically, its folder made
/// when missing. False when it could not: the file keeps what it held.
bool writeStateFile(const QString& path, const std::string& text);

/**
 * Writes one state file on a thread of its own, the newest text last, so that
 * a home folder on a stalled disk or a slow network holds up neither the
 * window nor its exit. Its owner's destruction waits kStopWait at most.
 */
class StateFileWriter : public QObject {
public:
    explicit StateFileWriter(QObject* parent = nullptr) : QObject(parent) {}

    void setPath(const QString& path) { m_path = path; }
    const QString& path() const { return m_path; }
    /// Writes @p text once the write under way, if any, has ended; a newer
    /// text takes the place of one still waiting. @p done hears whether it was
    /// written, unless a newer text took its place.
    void write(std::string text, std::function<void(bool)> done = {});
    /// A write is under way or waiting.
    bool isWriting() const { return m_work.isRunning() || m_waiting.has_value(); }

private:
    struct Waiting {
        std::string text;
        std::function<void(bool)> done;
    };
    void startWaiting();

    QString m_path;
    std::optional<Waiting> m_waiting;
    BackgroundWork<bool> m_work{this};
};

} // namespace veltra::ui
