#pragma once

// A window's size and place, kept in a file of the user's state folder: the
// main window and the chart window open where they were, within the screens
// there are now, and at a size that fits them.

#include "state_file.h"

#include <QList>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include <optional>

class QWidget;

namespace veltra::ui {

/// What a window remembers of itself.
struct RememberedPlace {
    QRect geometry; ///< without the frame, as the window stands when not maximised
    QMargins frame; ///< the frame the window manager put around it
    bool maximised = false;
    bool operator==(const RememberedPlace&) const = default;
};

/// The place as its file holds it, a few lines a person can read.
QString placeText(const RememberedPlace& place);
/// The place in @p text; none when the text holds no whole, sane place.
std::optional<RememberedPlace> parsePlace(const QString& text);

/// What a window needs, for where it opens.
struct WantedSize {
    QSize size;        ///< everything in view
    int scrollBar = 0; ///< what a scroll bar takes when the window must be smaller one way
};

/**
 * Where a window opens, its frame @p frame around it, on the screens whose
 * available areas are @p screens (the primary first): @p remembered when a
 * screen shows it, moved wholly onto that screen and shrunk to fit it; else
 * centred on the primary screen at the remembered size, or at @p wanted, both
 * no larger than that screen. @return the geometry without the frame.
 */
QRect openingGeometry(const std::optional<QRect>& remembered, const WantedSize& wanted, const QMargins& frame,
                      const QList<QRect>& screens);

class WindowPlace : public QObject {
    Q_OBJECT

public:
    /// Keeps the size and place of @p window in @p file; empty: nowhere.
    WindowPlace(QWidget& window, const QString& file);

    /// Before the window is first shown: puts it where it was, or at @p wanted,
    /// maximised when it was closed maximised.
    void restore(const WantedSize& wanted);
    /// Writes a change not yet written, for a window closed while the program
    /// goes on. At exit a change not yet written is left: exit never waits on
    /// the file system.
    void writePending();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<RememberedPlace> readFile() const;
    void write();
    /// Once the window manager has framed the window, brings a frame that
    /// pokes out of the screen back onto it.
    void checkFrame();

    QWidget& m_window;
    QString m_file;
    QTimer m_writeLater;       ///< a move or a resize is written once it settles
    RememberedPlace m_written; ///< what the file holds: nothing is written twice
    QRect m_normal;            ///< the geometry last seen neither maximised nor minimised
    bool m_frameChecked = false;
    /// Last, so that a write it delivers while it goes finds the rest still there.
    StateFileWriter m_writer;
};

} // namespace veltra::ui
