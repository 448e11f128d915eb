#pragma once

// The row under the layout: the "S" button, the status line, the record
// counter and the record scroll bar. It stays in view however small the window
// and the status line takes the width the window gives; at the layout's own
// width every part stands where the layout puts it.

#include <QWidget>

class QPainter;

namespace veltra::ui {

class BottomRow : public QWidget {
    Q_OBJECT

public:
    explicit BottomRow(QWidget* parent);

    /// The parts, children of this row. The counter's width is its own: it
    /// widens for long counts.
    void setParts(QWidget* button, QWidget* status, QWidget* counter, QWidget* scroll);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    /// Paints the row at @p offset of @p painter as it stands at the layout's own width.
    void renderAtLayoutWidth(QPainter& painter, const QPoint& offset);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeParts();

    QWidget* m_button = nullptr;
    QWidget* m_status = nullptr;
    QWidget* m_counter = nullptr;
    QWidget* m_scroll = nullptr;
};

} // namespace veltra::ui
