#pragma once

// What the "S" button saves: the whole client layout at its own size, as it
// stands however the window is sized or scrolled.

#include <QImage>

namespace veltra::ui {

class BottomRow;
class LayoutView;

/// The layout of @p view with @p row under it at the layout's width, at the
/// pixel density of the display.
QImage layoutPicture(LayoutView& view, BottomRow& row);

} // namespace veltra::ui
