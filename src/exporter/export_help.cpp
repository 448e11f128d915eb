/*
 * Builds the text of --help from fixed strings: the usage lines, a sentence on the program, and a
 * closing part on STATION and the exit statuses.
 */
#include "export_help.h"

namespace veltra::exporter {

// Nothing ties these texts to the code, so a change to an option's name, to which options go
// together or to a value of ExportStatus has to be repeated here by hand.
cli::Help exportHelp()
{
    // Adjacent literals join into one string, so each line carries its own newline, and a comma
    // between literals starts the next part of cli::Help. The exit statuses follow ExportStatus: 0
    // Ok, 1 Failed, 2 UsageError, 3 LimitsReached. A signal gives 128 plus its number: SIGINT is
    // 2, which makes 130, the value of Stopped; SIGTERM is 15 and makes 143; SIGHUP is 1 and makes
    // 129.
    return {"usage: veltra-export [--csv PATH] [--tlm N] [--report] [--quiet] [LIMITS] FILE...\n"
            "       veltra-export --connect HOST[:PORT] [--record FILE.kss] [--reconnect] [--csv PATH] [--quiet] [LIMITS]\n"
            "LIMITS: --limits FILE [--alarms PATH] [--alarm-episodes PATH] [--fail-on red|yellow]\n"
            "       veltra-export --chart CAPTION[,CAPTION...] --chart-out PATH [--chart-x record|time|rtc]\n"
            "                     [--chart-size WxH] [--csv PATH] [LIMITS] FILE...\n"
            "       veltra-export --share [--dry-run] [STATION] [--share-timeout S] [--csv PATH] FILE...\n"
            "       veltra-export --connect HOST[:PORT] --share [STATION] [--share-timeout S] [--csv PATH]\n"
            "STATION: [--share-url URL] [--norad N] [--callsign CALL] [--lat DEG] [--lon DEG]\n"
            "       veltra-export [--influx URL [--influx-token T]] [--mqtt URL [--mqtt-topic T]] [--callsign CALL]\n"
            "                     [--secrets FILE] [--share [STATION]] [--dry-run] [--share-timeout S]\n"
            "                     [--csv PATH] FILE... | --connect HOST[:PORT]\n"
            "       veltra-export --refused list|retry|drop [--share-url URL]\n",
            "Decodes Veltra-2 KISS log files as one run and writes all records as CSV.\n",
            "  STATION             the submit URL (http or https), the satellite's NORAD number, the\n"
            "                      station's callsign and position in decimal degrees (North and East\n"
            "                      positive, or with N, S, E or W: 11.5W); each missing one comes from\n"
            "                      SHARE_URL, NORAD_ID, CALLSIGN, LATITUDE or LONGITUDE in conf.ini\n\n"
            "Exit status: 0 every file read, or a live run ended by the server; 1 a file,\n"
            "the connection or an output failed, or a chart had no record to draw; 2 usage\n"
            "error, an output that is an input or another output, a limits file that sets no\n"
            "limit, or incomplete sharing settings; 3 a record reached the level of --fail-on;\n"
            "with --share, --influx or --mqtt, 1 also when frames were refused, dropped or still\n"
            "wait; 128 + the signal's number (130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP)\n"
            "when SIGINT, SIGTERM or SIGHUP came: no output is put in place after it, but a\n"
            "live run's or a stream's CSV and alarms, which hold the records already printed.\n"
            "With --quiet, a failure still says why.\n",
            22};
}

} // namespace veltra::exporter
