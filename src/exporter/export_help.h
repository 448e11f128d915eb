#pragma once

// What veltra-export --help prints around the options: the usage lines, and
// where the rest is told. Each option's own line comes with the option; the
// help stays short enough to read at a glance, the manual page tells it all.

#include "cli/command_line.h"

namespace veltra::exporter {

cli::Help exportHelp();

} // namespace veltra::exporter
