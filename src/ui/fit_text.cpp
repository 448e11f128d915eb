/*
 * Shrinks a line edit's font step by step until its text fits, taking turns between width and
 * size.
 */
#include "fit_text.h"

#include <QFontMetrics>
#include <QLineEdit>

namespace veltra::ui {

namespace {
constexpr qreal kSmallestPoints = 6;
constexpr int kNarrowestStretch = 62; // percent of the normal width
} // namespace

void fitText(QLineEdit* box, QFont font)
{
    font.setBold(false); // set, not inherited from a bold panel
    const int room = box->width() - kTextBoxPadding;
    bool narrowNext = true;
    while (QFontMetrics(font).horizontalAdvance(box->text()) > room) {
        // A stretch of 100 goes down to 65 at most, since 60 would pass the limit; once one way is
        // used up, the other goes on alone.
        const bool canNarrow = font.stretch() - 5 >= kNarrowestStretch;
        const bool canShrink = font.pointSizeF() - 0.25 >= kSmallestPoints;
        if (canNarrow && (narrowNext || !canShrink))
            font.setStretch(font.stretch() - 5);
        else if (canShrink)
            font.setPointSizeF(font.pointSizeF() - 0.25);
        else
            break;
        narrowNext = !narrowNext;
    }
    if (box->font() != font)
        box->setFont(font);
}

} // namespace veltra::ui
