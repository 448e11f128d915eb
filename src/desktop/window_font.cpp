/*
 * Starts from the platform's general font and overrides only its size and width.
 */
#include "window_font.h"

#include <QFontDatabase>

namespace veltra::desktop {

QFont windowFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(8.25);
    font.setStretch(QFont::SemiCondensed);
    return font;
}

} // namespace veltra::desktop
