#include "bottom_row.h"

#include "window_layout.h"

#include <QPainter>

#include <algorithm>

namespace veltra::ui {
namespace {

/// The least the status line keeps in a narrow window: a few words of a message.
constexpr int kLeastStatusWidth = 160;

/// A part's place in the row, from its place in the client area.
QRect inRow(const TwipRect& place, int shift)
{
    return place.pixels().translated(shift, -layout::kBottomRow.pixels().top());
}

} // namespace

BottomRow::BottomRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BottomRow"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BottomRow::setParts(QWidget* button, QWidget* status, QWidget* counter, QWidget* scroll)
{
    m_button = button;
    m_status = status;
    m_counter = counter;
    m_scroll = scroll;
    placeParts();
}

QSize BottomRow::sizeHint() const
{
    return layout::kBottomRow.pixels().size();
}

QSize BottomRow::minimumSizeHint() const
{
    const QSize natural = sizeHint();
    return {natural.width() - layout::kStatusLine.pixels().width() + kLeastStatusWidth, natural.height()};
}

void BottomRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeParts();
}

// Left of the status line everything keeps its place; right of it, its
// distance from the right edge.
void BottomRow::placeParts()
{
    if (!m_status)
        return;
    const int natural = sizeHint().width();
    const int shift = std::max(width(), minimumSizeHint().width()) - natural;
    m_button->setGeometry(inRow(layout::kScreenshotButton, 0));
    QRect status = inRow(layout::kStatusLine, 0);
    status.setWidth(status.width() + shift);
    m_status->setGeometry(status);
    m_counter->move(inRow(layout::kCounter, shift).topLeft());
    m_scroll->setGeometry(inRow(layout::kRecordScroll, shift));
}

void BottomRow::renderAtLayoutWidth(QPainter& painter, const QPoint& offset)
{
    // The row is laid out at the layout's width for the picture alone: nothing
    // is painted on screen in between.
    const QSize shown = size();
    resize(sizeHint().width(), shown.height());
    placeParts();
    render(&painter, offset, QRegion(rect()), DrawWindowBackground | DrawChildren | IgnoreMask);
    resize(shown);
    placeParts();
}

} // namespace veltra::ui
