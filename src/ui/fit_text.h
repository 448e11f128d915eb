#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

class QFontMetrics;
class QLineEdit;

namespace veltra::ui {

/// What a frameless line edit keeps of its width for its own margins.
inline constexpr int kTextBoxPadding = 6;

/// Sets on @p box the largest font from @p font down in which its text fits,
/// narrowed and made smaller in turn, not below 6 points: a narrower, smaller
/// text is a visible sign, cut digits would be none.
void fitText(QLineEdit* box, QFont font);

/// A part of a text: its first character and its length.
struct TextSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

/// Where @p paths stand in @p text, each at its first place after the one
/// before; with none given, the absolute paths in it: from a "/" that begins
/// a word up to the next space, without the punctuation that ends a sentence.
QList<TextSpan> pathSpans(const QString& text, const QStringList& paths = {});

/// @p text in at most @p room pixels of @p metrics. The paths at @p spans give
/// up their middle first, where a path says least (its start names the
/// folder, its end the file), down to a few characters each; only then is the
/// text cut at its end. "…" stands for what is left out.
QString elideMessage(const QString& text, const QList<TextSpan>& spans, const QFontMetrics& metrics,
                     int room);

} // namespace veltra::ui
