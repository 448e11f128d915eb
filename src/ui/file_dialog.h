#pragma once

#include <QStringList>

class QWidget;

namespace veltra::ui {

/// What the file-open dialog gave back.
struct DialogChoice {
    enum class Outcome { Accepted, Cancelled, NamesTooLong, Failed };
    Outcome outcome = Outcome::Cancelled;
    QStringList files; ///< full paths, in the dialog's order, when accepted
};

/// The file-open dialog behind the Open command; tests put a scripted one in its place.
class OpenFileDialog {
public:
    virtual ~OpenFileDialog() = default;
    /// Shows the dialog in @p folder, or where the platform chooses when it is empty.
    virtual DialogChoice choose(QWidget* parent, const QString& folder) = 0;
};

/// The filter list, the first filter in force.
QStringList logFileFilters();

/// Whether @p files fit the dialog's name buffer of 32767 characters in its
/// returned form: one full path, or the folder followed by each name, each piece
/// ended by a NUL.
bool namesFitDialogBuffer(const QStringList& files);

/// The platform's file dialog, several files at once.
class SystemOpenFileDialog : public OpenFileDialog {
public:
    DialogChoice choose(QWidget* parent, const QString& folder) override;
};

} // namespace veltra::ui
