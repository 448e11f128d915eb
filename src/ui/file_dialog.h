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

/// What a save dialog is asked.
struct SaveRequest {
    QString caption;
    QString path;        ///< the folder it opens in and the name it offers
    QStringList filters; ///< the file types offered
    int filter = 0;      ///< the one in force at the start
    QString suffix;      ///< added to a name typed without one ("csv")
};

/// Where the user chose to save: an empty path for Cancel, and for a file the
/// user would not have replaced.
struct SaveChoice {
    QString path;
    int filter = 0; ///< the file type chosen, an index into SaveRequest::filters
};

/// The save dialog behind the exports; tests put a scripted one in its place.
class SaveFileDialog {
public:
    virtual ~SaveFileDialog() = default;
    /// Asks where to save, and asks again before an existing file is replaced.
    virtual SaveChoice choose(QWidget* parent, const SaveRequest& request) = 0;
};

/// The platform's save dialog.
class SystemSaveFileDialog : public SaveFileDialog {
public:
    SaveChoice choose(QWidget* parent, const SaveRequest& request) override;
};

} // namespace veltra::ui
