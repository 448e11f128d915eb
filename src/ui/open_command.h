#pragma once

// The Open command: the file dialog and the selection it gave last.

#include "file_dialog.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace veltra::ui {

class OpenCommand : public QObject {
    Q_OBJECT

public:
    /// @p dialogParent owns the command and parents its file dialog.
    OpenCommand(std::unique_ptr<OpenFileDialog> dialog, QWidget* dialogParent);

    /// What a cancelled dialog does.
    enum class Cancel { OpensTheSelectionAgain, KeepsTheRecords };

    /// Shows the dialog. Returns the files to decode: the chosen ones, or with
    /// @p cancel OpensTheSelectionAgain the previous selection again when the
    /// dialog is cancelled; nothing when there is nothing to decode. Paths are
    /// in the file system's own bytes, because a name that is not UTF-8 would
    /// not survive a QString.
    std::optional<QList<QByteArray>> choose(Cancel cancel = Cancel::OpensTheSelectionAgain);
    /// Makes @p files the previous selection, as files opened without the dialog
    /// (command line, dropped files) are.
    void setSelection(const QList<QByteArray>& files) { m_selection = files; }
    const QList<QByteArray>& selection() const { return m_selection; }

signals:
    void namesTooLong();

private:
    std::unique_ptr<OpenFileDialog> m_dialog;
    QList<QByteArray> m_selection;
};

} // namespace veltra::ui
