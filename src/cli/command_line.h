#pragma once

// Every program's command line: CLI11, with the conventions that all our
// programs keep. --help prints the program's text on standard output and
// --version its version, both ending the run with 0; an unknown option, a
// missing value or a value refused ends it with one line that names it, on
// standard error, and 2.

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::cli {

/// How a command line ends the run before it starts.
struct Exit {
    int status = 0;   ///< 0 after --help or --version, 2 when the arguments are refused
    std::string text; ///< for standard output when the status is 0, else for standard error
};

struct Help {
    std::string synopsis;    ///< the usage lines, each ending in a line break
    std::string description; ///< what the program does, before the options
    std::string footer;      ///< after the options: exit status and the like; may be empty
    std::size_t optionColumn = 16; ///< where the options' texts start
};

class CommandLine {
public:
    CommandLine(std::string program, Help help);

    /// Where the program adds its options and arguments.
    CLI::App& app() { return m_app; }

    /// Parses @p arguments (the program's name left out): nothing when the run
    /// may go on with what the options hold.
    std::optional<Exit> parse(std::vector<std::string> arguments);
    std::optional<Exit> parse(int argc, const char* const* argv);

    /// The refusal of what the program's own checks found after parsing.
    Exit refuse(std::string_view reason) const;

    std::string help() const;

private:
    std::string m_program;
    CLI::App m_app;
};

/// A value's check: the empty text for a good value, else why it is refused
/// ("not a port from 1 to 65535"). The refusal reads "--port 70000: not a port
/// from 1 to 65535".
CLI::Validator check(std::function<std::string(const std::string& value)> reasonOf);

/// A whole number from @p min to @p max, else @p reason.
CLI::Validator wholeNumber(long long min, long long max, std::string reason);

/// One of @p words, else "not WORD, WORD or WORD".
CLI::Validator oneOf(std::vector<std::string> words);

/// Anything but the empty text, else @p reason.
CLI::Validator notEmpty(std::string reason);

} // namespace veltra::cli
