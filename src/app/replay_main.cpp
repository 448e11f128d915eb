// veltra-replay: serves KISS log files as a KISS TCP server, at the pace of
// their time frames, to try the live mode without a radio.

#include "headless/stop_signals.h"
#include "live/replay_server.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: veltra-replay [--port N] [--speed X] [--loop] FILE.kss...\n"
    "Serves the KISS log files on 127.0.0.1 as a KISS TCP server, as a TNC serves\n"
    "what it hears: one pass, after which it stops listening and ends once every\n"
    "client has had the last frame; or, with --loop, until SIGINT or SIGTERM.\n"
    "At most 64 clients are served at once; one that takes nothing for 30 s is let go.\n"
    "  --port N   the port (default 8001; 0: one the system chooses, printed at start)\n"
    "  --speed X  X times the pace of the files' time frames (default 1; 0: as fast\n"
    "             as the connection takes); pauses are cut to 10 s\n"
    "  --loop     start over after the last frame instead of ending the pass\n"
    "  --help     print this text\n";

template <typename Number>
bool parseNumber(const std::string& text, Number& number)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

int main(int argc, char* argv[])
{
    veltra::ReplayOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--port" && hasValue && parseNumber(argv[i + 1], options.port)) {
            ++i;
        } else if (argument == "--speed" && hasValue && parseNumber(argv[i + 1], options.speed) && options.speed >= 0) {
            ++i;
        } else if (argument == "--loop") {
            options.loop = true;
        } else if (argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!argument.starts_with("--")) {
            files.push_back(argument);
        } else {
            std::fprintf(stderr, "veltra-replay: bad argument %s\n%s", argument.c_str(), kUsage);
            return 2;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "veltra-replay: no log file given\n%s", kUsage);
        return 2;
    }
    veltra::ReplayLoad load = veltra::loadReplayFrames(files);
    if (!load.error.empty()) {
        std::fprintf(stderr, "veltra-replay: %s\n", load.error.c_str());
        return 1;
    }
    const veltra::StopSignals stopSignals;
    const std::size_t frames = load.frames.size();
    veltra::ReplayServer server(std::move(load.frames), options, [](const std::string& text) {
        std::fprintf(stderr, "veltra-replay: %s\n", text.c_str());
    });
    std::string error;
    if (!server.listen(&error)) {
        std::fprintf(stderr, "veltra-replay: %s\n", error.c_str());
        return 1;
    }
    std::printf("veltra-replay: serving %zu frames on 127.0.0.1:%u\n", frames, static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    server.serve(stopSignals.token());
    if (!options.loop && !stopSignals.token().stop_requested())
        std::printf("veltra-replay: the pass is over\n");
    return 0;
}
