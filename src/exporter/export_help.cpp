/*
 * Builds the usage text that parseExportArguments() hands to the command line parser; it is
 * written by hand, so a change to an option elsewhere does not show up here by itself.
 */
#include "export_help.h"

namespace veltra::exporter {

cli::Help exportHelp()
{
    // Adjacent literals join into one string, so the usage lines form a single initializer up to
    // the comma after the STATION line. A comma added between two of them would shift the later
    // initializers. LIMITS and STATION are shorthands, spelled out in the last two lines to keep
    // the forms above short.
    return {"usage: veltra-export [--csv PATH] [--time-columns] [--tlm N] [--report] [--quiet] [LIMITS] FILE...\n"
            "       veltra-export --connect HOST[:PORT] [--record FILE.kss] [--reconnect] [--csv PATH] [--quiet] [LIMITS]\n"
            "       veltra-export --chart CAPTION[,CAPTION...] --chart-out PATH [--chart-x record|time|rtc]\n"
            "                     [--chart-size WxH] [--csv PATH] [LIMITS] FILE...\n"
            "       veltra-export --share [--dry-run] [STATION] [--share-timeout S] [--csv PATH] FILE...\n"
            "       veltra-export --connect HOST[:PORT] --share [STATION] [--share-timeout S] [--csv PATH]\n"
            "       veltra-export [--influx URL [--influx-token T]] [--mqtt URL [--mqtt-topic T]] [--callsign CALL]\n"
            "                     [--secrets FILE] [--share [STATION]] [--dry-run] [--share-timeout S]\n"
            "                     [--csv PATH] FILE... | --connect HOST[:PORT]\n"
            "       veltra-export --refused list|retry|drop [--share-url URL]\n"
            "       veltra-export --list-fields [--format text|csv]\n"
            "where  LIMITS  is --limits FILE [--alarms PATH] [--alarm-episodes PATH] [--fail-on red|yellow]\n"
            "       STATION is [--share-url URL] [--norad N] [--callsign CALL] [--lat DEG] [--lon DEG]\n",
            "",
            "Each option in full, the defaults from conf.ini, the exit statuses and\n"
            "examples: man veltra-export\n",
            24};
}

} // namespace veltra::exporter
