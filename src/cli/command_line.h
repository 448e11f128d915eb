#pragma once

// Every program's command line: CLI11, with the conventions that all our
// programs keep. --help prints the program's text on standard output and
// --version its version, both ending the run with 0; an unknown option, a
// missing value or a value refused ends it with one line that names it, on
// standard error, and 2.

#include <functional>
#include <memory>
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

/// A value's check: the empty text for a good value, else why it is refused
/// ("not a port from 1 to 65535"). The refusal reads "--port 70000: not a port
/// from 1 to 65535".
using Check = std::function<std::string(const std::string& value)>;

/// A program's options and arguments, parsed by CLI11. Only command_line.cpp
/// includes CLI11, a header that takes seconds to compile in every file that uses it.
class CommandLine {
public:
    CommandLine(std::string program, Help help);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    /// An option with a value, "--csv PATH": @p valueName names the value in the help.
    void option(const std::string& name, std::string& value, const std::string& valueName,
                const std::string& description, Check check = {});
    /// A whole number; @p check, which every such option needs, makes sure that the text is one.
    void option(const std::string& name, long long& value, const std::string& valueName,
                const std::string& description, Check check);
    /// A number; @p check makes sure that the text is one.
    void option(const std::string& name, double& value, const std::string& valueName,
                const std::string& description, Check check);
    /// An option without a value, "--loop".
    void flag(const std::string& name, bool& value, const std::string& description);
    /// The one argument that is no option, "OUT.kss".
    void argument(const std::string& name, std::string& value, const std::string& description = {});
    /// The arguments that are no options, "FILE...".
    void arguments(const std::string& name, std::vector<std::string>& values, const std::string& description = {});

    /// Parses @p arguments (the program's name left out): nothing when the run
    /// may go on with what the options hold.
    std::optional<Exit> parse(std::vector<std::string> arguments);
    std::optional<Exit> parse(int argc, const char* const* argv);
    /// Whether option @p name was given.
    bool given(const std::string& name) const;

    /// The refusal of what the program's own checks found after parsing.
    Exit refuse(std::string_view reason) const;

    std::string help() const;

private:
    struct Parser;
    std::string m_program;
    std::unique_ptr<Parser> m_parser;
};

/// A whole number from @p min to @p max, else @p reason.
Check wholeNumber(long long min, long long max, std::string reason);

/// One of @p words, else "not WORD, WORD or WORD".
Check oneOf(std::vector<std::string> words);

/// Anything but the empty text, else @p reason.
Check notEmpty(std::string reason);

} // namespace veltra::cli
