#pragma once

#include <QIcon>

namespace veltra::desktop {

/// The program's 64 x 64 icon, drawn from the SVG source kept beside this file.
QIcon programIcon();

} // namespace veltra::desktop
