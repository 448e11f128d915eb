/*
 * Looks an action's name up in the key table; an unknown name trips the assertion where assertions
 * are compiled in, and otherwise gives an empty sequence.
 */
#include "window_keys.h"

#include <algorithm>

namespace veltra::ui {

QKeySequence windowKey(std::string_view action)
{
    const auto* key = std::find_if(kWindowKeys.begin(), kWindowKeys.end(),
                                   [action](const WindowKey& entry) { return entry.action == action; });
    Q_ASSERT(key != kWindowKeys.end());
    return key == kWindowKeys.end() ? QKeySequence()
                                    : QKeySequence(QLatin1String(key->keys), QKeySequence::PortableText);
}

} // namespace veltra::ui
