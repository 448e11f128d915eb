#pragma once

// Every key of the main window in one table: its actions take their shortcuts
// from it, and "View / Keys" (F1) lists it.

#include <QKeySequence>

#include <array>
#include <string_view>

namespace veltra::ui {

struct WindowKey {
    const char* keys;   ///< in QKeySequence's portable form: "Ctrl+O"
    const char* action; ///< the object name of the action it triggers
    const char* does;
};

inline constexpr std::array kWindowKeys = {
    WindowKey{"Ctrl+O", "MenuFileOpen", "Open log files (File / Open)"},
    WindowKey{"Ctrl+Q", "MenuFileExit", "Exit (File / Exit)"},
    WindowKey{"Ctrl+G", "ViewGoTo", "Go to a record number or a UTC time (View / Go to...)"},
    WindowKey{"Right", "RecordNext", "Next record"},
    WindowKey{"Left", "RecordPrevious", "Previous record"},
    WindowKey{"PgDown", "RecordPageDown", "A page of records on: a hundredth of the run, at least 10"},
    WindowKey{"PgUp", "RecordPageUp", "A page of records back"},
    WindowKey{"Home", "RecordFirst", "First record"},
    WindowKey{"End", "RecordLast", "Last record; in a live pass, follow the new records again"},
    WindowKey{"F8", "ViewNextOutOfLimits", "Start of the next stretch of records out of limits"},
    WindowKey{"Shift+F8", "ViewPreviousOutOfLimits",
              "Start of the stretch out of limits shown; from its start, of the one before"},
    WindowKey{"F1", "ViewKeys", "This list of keys (View / Keys)"},
};

/// Where the record keys give way to a text box.
inline constexpr const char* kValueBoxKeys =
    "In a value box, Left, Right, Home and End move through the records too, unless some of its text is "
    "selected: then they move in the text. Shift with them selects text.";

/// The keys of the action named @p action.
QKeySequence windowKey(std::string_view action);

} // namespace veltra::ui
