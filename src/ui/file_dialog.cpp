/*
 * Runs Qt's file dialogs modally and turns what the user did into plain result structs. For
 * opening, an accepted selection must also pass the name buffer check before it is handed back;
 * for saving, the chosen path comes with the index of the chosen filter, and an empty path stands
 * for no choice.
 */
#include "file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

namespace veltra::ui {

namespace {
constexpr qsizetype kNameBufferSize = 32767;
}

QStringList logFileFilters()
{
    // "All Files" matches names without a dot too: "*.*" would hide them here.
    return {QStringLiteral("Log Files (*.kss)"), QStringLiteral("Text Files (*.txt)"),
            QStringLiteral("All Files (*)")};
}

bool namesFitDialogBuffer(const QStringList& files)
{
    qsizetype length = 0;
    if (files.size() == 1) {
        length = files.front().size() + 1;
    } else if (!files.isEmpty()) {
        // Takes the folder from the first file alone, so the files are expected to share it. For
        // /a/b.kss and /a/c.kss that is 3 + 6 + 6 = 15, and 16 with the closing NUL.
        length = QFileInfo(files.front()).path().size() + 1;
        for (const QString& file : files)
            length += QFileInfo(file).fileName().size() + 1;
    }
    // The buffer also holds the NUL that ends the whole list.
    return length + 1 <= kNameBufferSize;
}

DialogChoice SystemOpenFileDialog::choose(QWidget* parent, const QString& folder)
{
    QFileDialog dialog(parent);
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(logFileFilters());
    dialog.selectNameFilter(logFileFilters().front());
    if (dialog.exec() != QDialog::Accepted)
        return {DialogChoice::Outcome::Cancelled, {}};
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return {DialogChoice::Outcome::Failed, {}};
    if (!namesFitDialogBuffer(files))
        return {DialogChoice::Outcome::NamesTooLong, {}};
    return {DialogChoice::Outcome::Accepted, files};
}

SaveChoice SystemSaveFileDialog::choose(QWidget* parent, const SaveRequest& request)
{
    QFileDialog dialog(parent, request.caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave); // which asks before it replaces a file
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(request.filters);
    dialog.selectNameFilter(request.filters.value(request.filter));
    dialog.setDefaultSuffix(request.suffix);
    const QFileInfo start(request.path);
    dialog.setDirectory(start.absolutePath());
    dialog.selectFile(start.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // indexOf() gives -1 for a filter that is not in the list; max() turns that into 0, so the
    // index stays usable unless the list is empty.
    return {dialog.selectedFiles().front(),
            std::max(0, int(request.filters.indexOf(dialog.selectedNameFilter())))};
}

} // namespace veltra::ui
