/*
 * Each function changes a copy of a font or palette, so properties and roles not named here keep
 * their values.
 */
#include "widget_style.h"

#include <QPalette>
#include <QWidget>

namespace veltra::ui {

QFont sizedFont(const QFont& base, qreal points, bool bold)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

void paintBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    // Without this a plain child widget would show its parent's background.
    widget->setAutoFillBackground(true);
}

void setColours(QWidget* widget, const QColor& base, const QColor& text)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    // Labels draw with WindowText and line edits with Text, so both are set.
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
}

} // namespace veltra::ui
