#pragma once

// What veltra-export --help prints: the usage lines, what the program does and
// what its exit statuses mean; each option's own line comes with the option.

#include "cli/command_line.h"

namespace veltra::exporter {

cli::Help exportHelp();

} // namespace veltra::exporter
