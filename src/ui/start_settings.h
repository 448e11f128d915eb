#pragma once

// Where the window finds conf.ini and its folders, and what it reads there at
// start-up.

#include "config/config_file.h"

#include <QString>

namespace veltra::ui {

/// Where conf.ini, the screenshots, the recordings, the outbox and the
/// window's own state are looked for.
config::StartPaths findStartPaths();

/// conf.ini as the window reads it at start-up.
struct StartSettings {
    config::ConfigSettings settings;
    /// limits.ini beside conf.ini, which need not exist, when conf.ini names no
    /// limits file; empty when it names one.
    QString defaultLimits;
    QString problem; ///< what was wrong in conf.ini; empty when nothing was
};

StartSettings readStartSettings(const config::StartPaths& paths);

} // namespace veltra::ui
