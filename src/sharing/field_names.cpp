/*
 * Derives each field's outward name from its caption, once for the whole table, and then serves
 * views into that table. A changed caption therefore changes the name that dashboards receive.
 */
#include "field_names.h"

#include "decoder/field_table.h"

#include <array>
#include <string>

namespace veltra::share {

namespace {

std::string nameOf(std::string_view caption)
{
    std::string name;
    if (caption.starts_with('+') || caption.starts_with('-')) {
        // "+X Temp 0" and "-X Temp 0" are two sensors.
        name = caption.front() == '+' ? "plus_" : "minus_";
        caption.remove_prefix(1);
    }
    bool gap = false;
    for (const char c : caption) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit) {
            gap = true;
            continue;
        }
        // The "_" is written only when another letter or digit follows, so a trailing gap leaves
        // none; "plus_" already ends in one and gets no second.
        if (gap && !name.empty() && !name.ends_with('_'))
            name += '_';
        gap = false;
        name += letter ? static_cast<char>(c | 0x20) : c;
    }
    return name;
}

} // namespace

std::string_view fieldName(std::size_t field)
{
    // Built on the first call and kept until exit, so returned views stay valid. @p field must be
    // below kFieldCount; it is not checked.
    static const std::array<std::string, kFieldCount> names = [] {
        std::array<std::string, kFieldCount> made;
        for (std::size_t i = 0; i < kFieldCount; ++i)
            made[i] = nameOf(fieldDescriptor(i).caption);
        return made;
    }();
    return names[field];
}

} // namespace veltra::share
