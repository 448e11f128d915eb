#pragma once

// "View / Messages": every message of the status line since the program
// started, with its UTC time, newest last; the text can be selected and copied.

#include <QDateTime>
#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace veltra::ui {

class MessagesWindow : public QDialog {
    Q_OBJECT

public:
    /// The most lines it keeps: the oldest go first.
    static constexpr int kKeptLines = 10000;

    explicit MessagesWindow(QWidget* parent = nullptr);

    /// Adds a message at the end, and keeps the newest in view.
    void append(const QDateTime& utc, const QString& text);

private:
    QPlainTextEdit* m_list;
};

/// "2026-12-14 17:05:03 UTC  Connected to localhost:8001".
QString messageLine(const QDateTime& utc, const QString& text);

} // namespace veltra::ui
