#pragma once

#include <QFont>

class QLineEdit;

namespace veltra::ui {

/// What a frameless line edit keeps of its width for its own margins.
inline constexpr int kTextBoxPadding = 6;

/// Sets on @p box the largest font from @p font down in which its text fits,
/// narrowed and made smaller in turn, not below 6 points: a narrower, smaller
/// text is a visible sign, cut digits would be none.
void fitText(QLineEdit* box, QFont font);

} // namespace veltra::ui
