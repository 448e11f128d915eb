#pragma once

// The fixed layout in a window of any size: it scrolls in a window smaller
// than it and hangs under the menu bar in the middle of a wider one, and the
// rule under the menu bar spans the window.

#include <QScrollArea>

class QFrame;
class QPainter;

namespace veltra::ui {

class LayoutView : public QScrollArea {
    Q_OBJECT

public:
    /// Shows @p client, the fixed layout, which it takes.
    LayoutView(QWidget* client, QWidget* parent);

    /// Paints the layout in full at @p painter's origin, the rule as the layout
    /// places it, however the view is sized or scrolled.
    void renderLayout(QPainter& painter);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    QFrame* m_rule;
};

} // namespace veltra::ui
