/*
 * Runs the file dialog and turns its outcome into the files to decode, keeping that list for the
 * next start folder and for a cancelled dialog.
 */
#include "open_command.h"

#include <QFile>
#include <QFileInfo>
#include <QWidget>

namespace veltra::ui {

OpenCommand::OpenCommand(std::unique_ptr<OpenFileDialog> dialog, QWidget* dialogParent)
    : QObject(dialogParent), m_dialog(std::move(dialog))
{
}

std::optional<QList<QByteArray>> OpenCommand::choose(Cancel cancel)
{
    // The dialog starts where the last file opened, by it or otherwise, lies.
    const QString folder =
        m_selection.isEmpty() ? QString() : QFileInfo(QFile::decodeName(m_selection.back())).absolutePath();
    const DialogChoice choice = m_dialog->choose(static_cast<QWidget*>(parent()), folder);
    switch (choice.outcome) {
    case DialogChoice::Outcome::Accepted:
        // Replaced on acceptance alone, so a cancelled or failed dialog leaves the previous
        // selection whole.
        m_selection.clear();
        for (const QString& file : choice.files)
            m_selection << QFile::encodeName(file);
        break;
    // Without KeepsTheRecords a cancel goes on to the return below with the previous selection.
    case DialogChoice::Outcome::Cancelled:
        if (cancel == Cancel::KeepsTheRecords)
            return std::nullopt;
        break;
    case DialogChoice::Outcome::NamesTooLong:
        emit namesTooLong();
        return std::nullopt;
    case DialogChoice::Outcome::Failed:
        return std::nullopt;
    }
    // Empty when the dialog is cancelled before any file was ever selected.
    if (m_selection.isEmpty())
        return std::nullopt;
    return m_selection;
}

} // namespace veltra::ui
