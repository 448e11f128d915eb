// veltra-replay: serves KISS log files as a KISS TCP server, at the pace of
// their time frames, to try the live mode without a radio.

#include "cli/command_line.h"
#include "live/replay_server.h"
#include "pipeline/stop_signals.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace {

veltra::cli::Help replayHelp()
{
    return {"usage: veltra-replay [--port N] [--speed X] [--loop] FILE.kss...\n",
            "Serves the KISS log files on 127.0.0.1 as a KISS TCP server, as a TNC serves\n"
            "what it hears: one pass, after which it stops listening and ends once every\n"
            "client has had the last frame; or, with --loop, until SIGINT or SIGTERM.\n"
            "At most 64 clients are served at once; one that takes nothing for 30 s is let go.\n",
            "The exit statuses and examples: man veltra-replay\n",
            13};
}

// "2.5": a finite speed from 0 up.
std::string speedReason(const std::string& text)
{
    double speed = 0;
    // from_chars ignores the locale and skips no leading space, so " 2" and "2,5" are refused on
    // every system.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), speed);
    // Each test catches what the others let through: "1e999" is read to its end but leaves speed
    // at 0, so the error code alone refuses it; "2.5x" stops before the end; "nan" fails both
    // comparisons, and "inf" the upper one.
    const bool good = error == std::errc() && end == text.data() + text.size() && speed >= 0 && speed <= 1e6;
    return good ? "" : "not a speed from 0 to 1000000";
}

} // namespace

int main(int argc, char* argv[])
{
    veltra::ReplayOptions options;
    std::vector<std::string> files;
    // Wider than the option's own 16 bits, so that 70000 reaches the range check as it is instead
    // of wrapping to 4464.
    long long port = options.port;
    veltra::cli::CommandLine commandLine("veltra-replay", replayHelp());
    commandLine.option("--port", port, "N", "the port (default 8001; 0: one the system chooses, printed at start)",
                       veltra::cli::wholeNumber(0, 65535, "not a port from 0 to 65535"));
    commandLine.option("--speed", options.speed, "X",
                       "X times the pace of the files' time frames (default 1; 0: as fast\n"
                       "as the connection takes); pauses are cut to 10 s",
                       speedReason);
    commandLine.flag("--loop", options.loop, "start over after the last frame instead of ending the pass");
    commandLine.arguments("FILE.kss", files);
    if (const auto exit = commandLine.parse(argc, argv)) {
        return veltra::cli::answer(*exit, "veltra-replay");
    }
    // Loses nothing: the default came from this field, and a given port was held to 0 to 65535.
    options.port = static_cast<std::uint16_t>(port);
    if (files.empty()) {
        std::fputs(commandLine.refuse("no log file given").text.c_str(), stderr);
        return 2;
    }
    veltra::ReplayLoad load = veltra::loadReplayFrames(files);
    if (!load.error.empty()) {
        std::fprintf(stderr, "veltra-replay: %s\n", load.error.c_str());
        return 1;
    }
    // Stands before the server, so that a thread started from here on inherits the blocked
    // signals.
    const veltra::StopSignals stopSignals;
    // Counted before the frames are moved into the server.
    const std::size_t frames = load.frames.size();
    veltra::ReplayServer server(std::move(load.frames), options, [](const std::string& text) {
        std::fprintf(stderr, "veltra-replay: %s\n", text.c_str());
    });
    std::string error;
    if (!server.listen(&error)) {
        std::fprintf(stderr, "veltra-replay: %s\n", error.c_str());
        return 1;
    }
    // The port is asked of the server, since with --port 0 it is known only after listening began.
    std::printf("veltra-replay: serving %zu frames on 127.0.0.1:%u\n", frames, static_cast<unsigned>(server.port()));
    // Into a pipe or file stdout is fully buffered, and a script waiting for the port would see
    // nothing while serve() runs.
    std::fflush(stdout);
    server.serve(stopSignals.token());
    // A pass cut short by a signal is not reported as over, yet the exit status is 0 either way.
    if (!options.loop && !stopSignals.token().stop_requested())
        std::printf("veltra-replay: the pass is over\n");
    return 0;
}
