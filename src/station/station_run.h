#pragma once

// The unattended station's run: the live pipeline of the exporter (the KISS
// server, recording, limits, sharing) kept up from station.ini alone, with a
// recording per pass, a log line per event, the metrics and systemd's
// notifications.

#include "export/record_texts.h"
#include "service_notifier.h"
#include "station_log.h"
#include "station_setup.h"

#include <stop_token>

namespace veltra::station {

enum class StationEnd {
    Stopped,   ///< by @p stop: the usual end
    Failed,    ///< the outbox or the metrics' port could not be had
};

/// Runs until @p stop, reconnecting to the server for as long as it takes.
StationEnd runStation(const StationSetup& setup, const TextLocale& locale, StationLog& log,
                      const ServiceNotifier& notifier, std::stop_token stop);

} // namespace veltra::station
