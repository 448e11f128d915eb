#pragma once

// Fonts and colours set on a widget as the layout gives them.

#include <QColor>
#include <QFont>

class QWidget;

namespace veltra::ui {

/// @p base at @p points, bold or not: every property set explicitly, so that
/// nothing is inherited from a bold parent.
QFont sizedFont(const QFont& base, qreal points, bool bold);
/// A background of @p colour filled by the widget itself.
void paintBackground(QWidget* widget, const QColor& colour);
/// Background and text colours of a box or a label.
void setColours(QWidget* widget, const QColor& base, const QColor& text);

} // namespace veltra::ui
