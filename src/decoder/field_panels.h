#pragma once

// Where the window shows each field: the 111 field rows stand in five panels
// on three tabs, each row with up to three fields side by side. The window
// lays them out from this table; the exporter's field list names the tab.

#include "field_table.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace veltra::panels {

/// The window's tabs, left to right.
inline constexpr std::array<const char*, 3> kTabCaptions{"FCPU / Solar", "EPS", "ACB / COVE"};

enum Panel : std::size_t { Fcpu, Solar, Eps, Acb, Cove, PanelCount };

/// The tab that each panel stands on.
inline constexpr std::array<std::size_t, PanelCount> kPanelTab{0, 0, 1, 2, 2};

inline constexpr int kNone = -1;

/// A row of a panel: its top in twips from the panel's top, and its fields.
struct RowSpec {
    Panel panel;
    int top;
    std::array<int, 3> fields; // by column; kNone for an empty cell
};

inline constexpr RowSpec kRows[] = {
    {Fcpu, 360, {0, 10, 72}},     {Fcpu, 600, {1, 11, 73}},        {Fcpu, 840, {2, 12, 74}},
    {Fcpu, 1080, {3, 13, 75}},    {Fcpu, 1320, {4, 14, 76}},       {Fcpu, 1560, {5, kNone, 77}},
    {Fcpu, 1800, {6, 54, 78}},    {Fcpu, 2040, {7, 55, 79}},       {Fcpu, 2280, {8, 56, kNone}},
    {Fcpu, 2520, {9, 57, kNone}}, // Label1 takes the third cell

    {Solar, 360, {89, 93, 85}},   {Solar, 600, {90, 94, 86}},      {Solar, 840, {87, 91, 83}},
    {Solar, 1080, {88, 92, 84}},  {Solar, 1440, {98, 100, 96}},    {Solar, 1680, {97, 99, 95}},
    {Solar, 2040, {101, 102, 103}}, {Solar, 2280, {80, 81, 82}},   {Solar, 2640, {62, 63, kNone}},

    {Eps, 360, {39, 43, 48}},     {Eps, 600, {40, 44, 49}},        {Eps, 840, {41, 45, 50}},
    {Eps, 1080, {42, 47, 51}},    {Eps, 1320, {46, 53, 52}},       {Eps, 1920, {15, 19, 23}},
    {Eps, 2160, {16, 20, 24}},    {Eps, 2400, {17, 21, 25}},       {Eps, 2640, {18, 22, 26}},
    {Eps, 3000, {27, 31, 35}},    {Eps, 3240, {28, 32, 36}},       {Eps, 3480, {29, 33, 37}},
    {Eps, 3720, {30, 34, 38}},    {Eps, 4200, {60, kNone, kNone}}, {Eps, 4440, {61, kNone, kNone}},

    {Acb, 360, {64, kNone, kNone}},  {Acb, 600, {65, kNone, kNone}},  {Acb, 840, {66, kNone, kNone}},
    {Acb, 1080, {67, kNone, kNone}}, {Acb, 1320, {68, kNone, kNone}}, {Acb, 1560, {69, kNone, kNone}},
    {Acb, 1800, {70, kNone, kNone}}, {Acb, 2040, {71, kNone, kNone}}, {Acb, 2520, {58, kNone, kNone}},
    {Acb, 2760, {59, kNone, kNone}},

    {Cove, 360, {104, kNone, kNone}},  {Cove, 600, {105, kNone, kNone}}, {Cove, 840, {106, kNone, kNone}},
    {Cove, 1080, {107, kNone, kNone}}, {Cove, 1320, {108, kNone, kNone}}, {Cove, 1560, {109, kNone, kNone}},
    {Cove, 1800, {110, kNone, kNone}},
};

namespace detail {
constexpr bool everyFieldOnce()
{
    std::array<int, kFieldCount> seen{};
    for (const RowSpec& row : kRows)
        for (const int field : row.fields)
            if (field != kNone)
                ++seen[static_cast<std::size_t>(field)];
    for (const int count : seen)
        if (count != 1)
            return false;
    return true;
}

constexpr std::array<std::size_t, kFieldCount> fieldTabs()
{
    std::array<std::size_t, kFieldCount> tabs{};
    for (const RowSpec& row : kRows)
        for (const int field : row.fields)
            if (field != kNone)
                tabs[static_cast<std::size_t>(field)] = kPanelTab[row.panel];
    return tabs;
}
} // namespace detail
static_assert(detail::everyFieldOnce(), "every field must have exactly one row");

/// The tab that each field stands on, an index into kTabCaptions.
inline constexpr std::array<std::size_t, kFieldCount> kFieldTab = detail::fieldTabs();

/// The caption of the tab that field @p field (0 to 110) stands on.
constexpr std::string_view fieldTab(std::size_t field)
{
    return field < kFieldCount ? kTabCaptions[kFieldTab[field]] : std::string_view();
}

} // namespace veltra::panels
