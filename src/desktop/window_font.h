#pragma once

#include <QFont>

namespace veltra::desktop {

/// The platform's sans-serif at the windows' 8.25 points, narrowed where the
/// family allows: the windows were laid out for a narrow bitmap font.
QFont windowFont();

} // namespace veltra::desktop
