#pragma once

// Every program's command line: CLI11, with the conventions that all our
// programs keep. --help prints the program's text on standard output and
// --version its version, both ending the run with 0; an unknown option, a
// missing value or a value refused ends it with one line that names it, on
// standard error, and 2. The options' table also makes the program's bash
// completion: "PROGRAM --bash-completion" alone prints the script.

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

/// Writes @p exit's text where it goes and gives the status to end with: 1,
/// said on standard error, when standard output would not take all of it (a
/// full disk under a redirection, a closed descriptor), so that a build that
/// writes a completion script from it never installs half a script.
int answer(const Exit& exit, std::string_view program);

struct Help {
    std::string synopsis;    ///< the usage lines, each ending in a line break
    std::string description; ///< what the program does, before the options
    std::string footer;      ///< after the options: exit status and the like; may be empty
    std::size_t optionColumn = 16; ///< where the options' texts start
};

/// What the shell offers for an option's value or for the arguments. Unless
/// the program says otherwise, a value named FILE, PATH or NAME.kss is a file
/// (a .kss one for NAME.kss), DIR a folder, and any other value nothing.
struct Completion {
    enum class Kind { Nothing, Files, Folders, Words };
    Kind kind = Kind::Nothing;
    std::string extension;          ///< Files: only those ending in "." + extension, besides folders
    std::vector<std::string> words; ///< Words, matched in any case
    char separator = 0;             ///< Words: a list of them parted by this character, "A,B"

    static Completion files(std::string extension = {}) { return {Kind::Files, std::move(extension), {}, 0}; }
    static Completion wordList(std::vector<std::string> words, char separator = 0)
    {
        return {Kind::Words, {}, std::move(words), separator};
    }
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
    /// An option whose value is one of @p words, "--chart-x record|time|rtc":
    /// refused as oneOf() refuses, offered by the completion.
    void choice(const std::string& name, std::string& value, const std::string& valueName,
                const std::string& description, std::vector<std::string> words);
    /// An option without a value, "--loop".
    void flag(const std::string& name, bool& value, const std::string& description);
    /// The one argument that is no option, "OUT.kss".
    void argument(const std::string& name, std::string& value, const std::string& description = {});
    /// The arguments that are no options, "FILE...".
    void arguments(const std::string& name, std::vector<std::string>& values, const std::string& description = {});

    /// The options and arguments declared after this are listed in the help
    /// under @p title ("Input"), in the order they were declared; those before
    /// the first heading come first, under none.
    void heading(const std::string& title);
    /// What the completion offers for the value of option @p name, or for the
    /// arguments named @p name, instead of what their value's name says.
    void complete(const std::string& name, Completion completion);

    /// Parses @p arguments (the program's name left out): nothing when the run
    /// may go on with what the options hold.
    std::optional<Exit> parse(std::vector<std::string> arguments);
    std::optional<Exit> parse(int argc, const char* const* argv);
    /// Whether option @p name was given.
    bool given(const std::string& name) const;
    /// The options given, by their longest name, and the arguments' names
    /// ("FILE") when any were given, in the order they were declared.
    std::vector<std::string> givenNames() const;

    /// The refusal of what the program's own checks found after parsing.
    Exit refuse(std::string_view reason) const;

    std::string help() const;
    /// The bash completion script of the program: its options, and what each
    /// option's value and the arguments may be.
    std::string bashCompletion() const;

private:
    struct Parser;
    void place(const std::string& name, const std::string& valueName);

    std::string m_program;
    std::string m_heading;
    std::unique_ptr<Parser> m_parser;
};

/// A whole number from @p min to @p max, else @p reason.
Check wholeNumber(long long min, long long max, std::string reason);

/// One of @p words, else "not WORD, WORD or WORD".
Check oneOf(std::vector<std::string> words);

/// Anything but the empty text, else @p reason.
Check notEmpty(std::string reason);

} // namespace veltra::cli
