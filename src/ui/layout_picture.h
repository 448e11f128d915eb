#pragma once

// What the "S" button saves: the whole client layout at its own size, as it
// stands however the window is sized or scrolled.

#include <QImage>

class QWidget;

namespace veltra::ui {

class BottomRow;

/// @p client, the fixed layout, with @p row under it at the layout's width, at
/// the pixel density of the display.
QImage layoutPicture(QWidget& client, BottomRow& row);

} // namespace veltra::ui
