/*
 * Makes text fit a given width in two ways: by narrowing and shrinking the font of a text box, or
 * by cutting a message with ellipses. For messages, pathSpans() finds where the paths lie and
 * elideMessage() shortens those in the middle first, so that the words around them are the last to
 * go.
 */
#include "fit_text.h"

#include <QFontMetrics>
#include <QLineEdit>

#include <algorithm>

namespace veltra::ui {

namespace {
constexpr qreal kSmallestPoints = 6;
constexpr int kNarrowestStretch = 62; // percent of the normal width
// A path keeps this many characters at least, besides its "…", before the message is cut at its end.
constexpr int kLeastPathCharacters = 12;
} // namespace

void fitText(QLineEdit* box, QFont font)
{
    font.setBold(false); // set, not inherited from a bold panel
    const int room = box->width() - kTextBoxPadding;
    bool narrowNext = true;
    // Narrows and shrinks in turn, and goes on with one alone once the other has reached its
    // floor. From a stretch of 100, narrowing stops at 65, as 60 would fall below 62. With both at
    // the floor the text may stay too wide.
    while (QFontMetrics(font).horizontalAdvance(box->text()) > room) {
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

QList<TextSpan> pathSpans(const QString& text, const QStringList& paths)
{
    QList<TextSpan> spans;
    if (!paths.isEmpty()) {
        qsizetype from = 0;
        for (const QString& path : paths) {
            // Searching on from behind the last match keeps the spans in order and apart, as
            // elideMessage() needs them. An empty path would match anywhere, so it is skipped.
            const qsizetype at = path.isEmpty() ? -1 : text.indexOf(path, from);
            if (at < 0)
                continue;
            spans.push_back({at, path.size()});
            from = at + path.size();
        }
        return spans;
    }
    for (qsizetype at = 0; at < text.size(); ++at) {
        const bool wordStart =
            at == 0 || text[at - 1] == QLatin1Char(' ') || text[at - 1] == QLatin1Char('(');
        if (text[at] != QLatin1Char('/') || !wordStart)
            continue;
        qsizetype end = text.indexOf(QLatin1Char(' '), at);
        if (end < 0)
            end = text.size();
        // In "(/a/b.kss), x" the word ends at 11; dropping the comma and the bracket leaves 9, a
        // span of 8 characters from 1.
        while (end > at + 1 && QStringLiteral(".,;:)").contains(text[end - 1]))
            --end;
        spans.push_back({at, end - at});
        at = end;
    }
    return spans;
}

QString elideMessage(const QString& text, const QList<TextSpan>& spans, const QFontMetrics& metrics, int room)
{
    if (metrics.horizontalAdvance(text) <= room)
        return text;
    // What the text needs besides its paths, and what the paths may have of the rest.
    int pathsWidth = 0;
    int others = metrics.horizontalAdvance(text);
    QList<int> widths;
    for (const TextSpan& span : spans) {
        widths.push_back(metrics.horizontalAdvance(text.mid(span.start, span.length)));
        pathsWidth += widths.back();
        others -= widths.back();
    }
    const int least =
        metrics.horizontalAdvance(QString(kLeastPathCharacters, QLatin1Char('x')) + QChar(0x2026));
    // With a room of 300, other words of 100 and paths 300 and 100 wide, the paths get 150 and 50.
    // If the least is 80, the second gets 80, and the last line cuts the total of 330 at its end.
    const int pathRoom = std::max(room - others, 0);
    QString shown;
    qsizetype at = 0;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const TextSpan& span = spans[i];
        // Each path's share in proportion to its width, never below the least.
        const int share = std::max(static_cast<int>(static_cast<qint64>(pathRoom) * widths[i] / pathsWidth),
                                   std::min(least, widths[i]));
        shown += text.mid(at, span.start - at);
        shown += metrics.elidedText(text.mid(span.start, span.length), Qt::ElideMiddle, share);
        at = span.start + span.length;
    }
    shown += text.mid(at);
    return metrics.elidedText(shown, Qt::ElideRight, room);
}

} // namespace veltra::ui
