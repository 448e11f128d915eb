#pragma once

// The exporter's live run: the records of a KISS TCP server decoded as they
// arrive, until the server closes the connection or a signal ends the pass.

#include "export_command.h"
#include "limits_run.h"
#include "pipeline/share_run.h"

#include <ostream>
#include <stop_token>
#include <string>

namespace veltra::exporter {

// Decodes what the server sends until it closes the connection or a stop; the
// CSV is written as the records arrive, to standard output line by line.
ExportStatus runLiveExport(const ExportArguments& arguments, const std::string& separator, std::ostream& out,
                           std::ostream& err, std::stop_token stop, LimitsRun& limits, ShareRun* sharing);

} // namespace veltra::exporter
