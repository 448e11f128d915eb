#pragma once

// Where everything of the main window and the About window stands, in twips
// (15 to a pixel), and the colours the layout gives them. The 111 field rows
// stand in five captioned panels on three tabs, each row an option button, a
// value box and a unit label.

#include "decoder/field_panels.h"

#include <QRect>
#include <QRgb>

#include <array>
#include <cstddef>

namespace veltra::ui {

inline constexpr int kTwipsPerPixel = 15;
constexpr int px(int twips) { return twips / kTwipsPerPixel; }

/// A rectangle in twips, relative to its parent's client area.
struct TwipRect {
    int left, top, width, height;
    constexpr QRect pixels() const { return {px(left), px(top), px(width), px(height)}; }
};

namespace layout {

// Main window. The client area holds the layout; its bottom row (the "S"
// button, the status line, the record counter and scroll bar) stands apart
// under the rest, so that it stays in view when the rest must scroll.
inline constexpr TwipRect kClientArea{0, 0, 12255, 12780};
inline constexpr TwipRect kBottomRow{0, 12300, 12255, 480};
inline constexpr TwipRect kMenuLine{0, 120, 13560, 30};
inline constexpr TwipRect kTabs{120, 240, 12045, 6615};
inline constexpr TwipRect kRtcLabel{7800, 2520, 3735, 255}; // in the "FCPU" panel
inline constexpr TwipRect kChartFrame{120, 6960, 12015, 5295};
inline constexpr TwipRect kChart{120, 240, 11775, 4935}; // in the chart frame
inline constexpr TwipRect kScreenshotButton{120, 12360, 495, 315};
inline constexpr TwipRect kStatusLine{720, 12360, 8655, 285};
/// The record counter "Text2" as laid out; it widens for long counts.
inline constexpr TwipRect kCounter{9360, 12360, 975, 285};
inline constexpr TwipRect kRecordScroll{10800, 12360, 1335, 375};

// A field row, from the option button's left edge at the row's top.
inline constexpr int kOptionWidth = 2055;
inline constexpr int kFirstOptionWidth = 1575; // "RTC Unix Time" leaves room for the RTC date
inline constexpr int kOptionHeight = 255;
inline constexpr int kValueOffset = 2160;
inline constexpr int kValueWidth = 735;
inline constexpr int kValueHeight = 285;
inline constexpr int kUnitOffset = 3000;
inline constexpr int kUnitWidth = 735;
inline constexpr int kUnitHeight = 255;

// About window.
inline constexpr TwipRect kAboutWindow{0, 0, 5010, 2730};
inline constexpr TwipRect kAboutTitle{120, 120, 4695, 375};
inline constexpr TwipRect kAboutCredit{120, 600, 3255, 255};
inline constexpr TwipRect kAboutCallSign{120, 960, 735, 255};
inline constexpr TwipRect kAboutVersionFrame{120, 1320, 3375, 615};
inline constexpr TwipRect kAboutVersion{120, 240, 3135, 255}; // in the version frame
inline constexpr TwipRect kAboutIcon{3960, 1080, 960, 960};
inline constexpr TwipRect kAboutHomepageCaption{120, 2160, 855, 255};
inline constexpr TwipRect kAboutHomepage{1080, 2160, 1815, 255};
inline constexpr TwipRect kAboutMailCaption{120, 2400, 615, 255};
inline constexpr TwipRect kAboutMail{1080, 2400, 1815, 255};

// Colours.
inline constexpr QRgb kWindowGrey = qRgb(240, 240, 240);
inline constexpr QRgb kGreyText = qRgb(128, 128, 128);
inline constexpr QRgb kRtcBlue = qRgb(0, 0, 255);
/// Value boxes are white; the box of the charted field is light yellow.
inline constexpr QRgb kValueBoxColour = qRgb(255, 255, 255);
inline constexpr QRgb kChartedValueBoxColour = qRgb(255, 255, 192);
// Values out of limits: apart from the charted field's light yellow, dark
// text readable on both, and a frame that tells the level without colour.
inline constexpr QRgb kYellowLimitColour = qRgb(255, 196, 64);
inline constexpr QRgb kRedLimitColour = qRgb(255, 110, 110);
inline constexpr QRgb kYellowFrameColour = qRgb(140, 90, 0);
inline constexpr QRgb kRedFrameColour = qRgb(150, 0, 0);

/// What the screenshot's PNG keeps of the client area, in pixels: the tabs and
/// the chart, without the line under the menu bar and the bottom row. The
/// window's grey is its transparent colour.
inline constexpr QRect kScreenshotCrop{1, 10, 814, 810};

struct PanelSpec {
    const char* objectName;
    const char* caption;
    TwipRect place; // relative to the tab control
    bool greyCaption;
};

// The tabs, the panels and which row of which panel each field stands on:
// decoder/field_panels.h, where the programs without a window find them too.
using panels::kNone;
using panels::kPanelTab;
using panels::kRows;
using panels::kTabCaptions;
using panels::Panel;
using panels::RowSpec;
using enum panels::Panel;

inline constexpr std::array<PanelSpec, PanelCount> kPanels{{
    {"Frame3", "FCPU", {120, 480, 11775, 2895}, true},
    {"Frame6", "Solar", {120, 3480, 11775, 3015}, true},
    {"Frame2", "EPS ", {120, 480, 11775, 6015}, false},
    {"Frame4", "ACB", {120, 480, 5775, 6015}, true},
    {"Frame5", "COVE", {6000, 480, 5895, 6015}, true},
}};

/// Left edges of the three columns of a panel.
inline constexpr std::array<int, 3> kColumnLeft{120, 4080, 7800};

} // namespace layout
} // namespace veltra::ui
