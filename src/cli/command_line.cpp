/*
 * Declares a program's options with CLI11 and turns the outcome of parsing into either nothing,
 * when the run may go on, or an Exit with a status and a text. Each declaration goes to CLI11
 * first and then through place(), which files it under the current heading and notes what the
 * completion offers. Parsing catches CLI11's exceptions, rewords their messages and passes them to
 * refuse(). The help and the completion script are both made from CLI11's list of options, so a
 * declared option reaches them without a second table.
 */
#include "command_line.h"

#include "bash_completion.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

namespace veltra::cli {
namespace {

// Our help: the usage lines first, as a reader of a manual expects them, then
// what the program does, the arguments and options, and the footer.
class HelpFormatter final : public CLI::Formatter {
public:
    // The width is read from m_help, since the parameter has been moved from by then.
    explicit HelpFormatter(Help help) : m_help(std::move(help)) { column_width(m_help.optionColumn); }

    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override
    {
        std::ostringstream out;
        out << m_help.synopsis << '\n';
        if (!m_help.description.empty())
            out << m_help.description << '\n';
        // The options before the first heading, under none, then each heading's
        // in the order the program declared them; in each, the arguments first.
        const std::string unheaded = app->get_help_ptr()->get_group();
        // The help flag is made in CommandLine's constructor, before any heading can be set, so
        // its group is the one that options without a heading share.
        std::vector<std::string> groups{unheaded};
        for (const CLI::Option* option : app->get_options())
            if (std::find(groups.begin(), groups.end(), option->get_group()) == groups.end())
                groups.push_back(option->get_group());
        for (const std::string& group : groups) {
            if (group != unheaded)
                out << '\n' << group << ":\n";
            for (const bool positional : {true, false}) {
                for (const CLI::Option* option : app->get_options()) {
                    // An entry without a description is left out of the list, as an argument
                    // declared with the default one is.
                    if (option->get_group() != group || option->get_positional() != positional ||
                        option->get_description().empty())
                        continue;
                    std::string name = positional ? option->get_name(true, false) : option->get_name(false, true);
                    // A flag has type size 0 and so shows no value name; "--csv" becomes "--csv
                    // PATH".
                    if (!positional && option->get_type_size() != 0)
                        name += ' ' + option->get_type_name();
                    CLI::detail::format_help(out, name, option->get_description(), column_width_);
                }
            }
        }
        if (!m_help.footer.empty())
            out << '\n' << m_help.footer;
        return out.str();
    }

private:
    Help m_help;
};

// CLI11 says "--port: REASON" of a value refused; our checks start REASON with
// the value, so that the line reads "--port 70000: not a port from 1 to 65535".
std::string refusedValue(const std::string& what)
{
    // Only the first ": " is replaced, so "--port: 70000: not a port" becomes "--port 70000: not a
    // port" and later colons stay. A message without one passes unchanged.
    const std::size_t colon = what.find(": ");
    return colon == std::string::npos ? what : what.substr(0, colon) + ' ' + what.substr(colon + 2);
}

// CLI11 says "--limits: 1 required FILE missing".
std::string missingValue(const std::string& what)
{
    const std::size_t colon = what.find(": ");
    const std::size_t required = what.find(" required ");
    const std::size_t missing = what.rfind(" missing");
    if (colon == std::string::npos || required == std::string::npos || missing == std::string::npos || missing < required)
        return what;
    // The 10 is the length of " required ". In "--limits: 1 required FILE missing" that text
    // starts at 11 and " missing" at 25, so 4 characters are taken from 21 on: "--limits needs
    // FILE".
    return what.substr(0, colon) + " needs " + what.substr(required + 10, missing - required - 10);
}

// CLI11 says "Could not convert: --loop = maybe" of a flag given a value that
// is no yes or no ("--quiet=no" it takes).
std::string flagValue(const std::string& what)
{
    constexpr std::string_view kLead = "Could not convert: ";
    const std::size_t equals = what.find(" = ");
    if (!what.starts_with(kLead) || equals == std::string::npos)
        return what;
    // "Could not convert: --loop = maybe" becomes "--loop=maybe: --loop takes no value".
    const std::string name = what.substr(kLead.size(), equals - kLead.size());
    return name + "=" + what.substr(equals + 3) + ": " + name + " takes no value";
}

// Our check as CLI11's validator: its reason starts with the value.
CLI::Validator validator(Check check)
{
    return CLI::Validator(
        [check = std::move(check)](std::string& value) {
            // An empty text means a good value to CLI11 as it does to a Check, so it is passed on
            // as it is. An empty value is shown as "" so that the refusal still has something to
            // name. The colon put after the value is the one that stays when refusedValue()
            // removes the first.
            const std::string reason = check(value);
            return reason.empty() ? reason : (value.empty() ? "\"\"" : value) + ": " + reason;
        },
        "");
}

// What the completion offers for a value named @p valueName: "FILE", "PATH",
// "FILE.kss", "DIR".
Completion completionOf(const std::string& valueName)
{
    // The dot is looked for first, because "FILE.kss" would also match FILE below and lose its
    // extension. "FILE..." ends in a dot, so its extension is empty and files of any name are
    // offered.
    if (const std::size_t dot = valueName.rfind('.'); dot != std::string::npos)
        return Completion::files(valueName.substr(dot + 1));
    if (valueName.find("FILE") != std::string::npos || valueName.find("PATH") != std::string::npos)
        return Completion::files();
    if (valueName.find("DIR") != std::string::npos)
        return {Completion::Kind::Folders, {}, {}, 0};
    return {};
}

} // namespace

// Keeps CLI11's types out of the header. The map's keys are options that app owns, at addresses
// that stay the same while more are added. place() fills it, complete() overrides it and
// bashCompletion() reads it.
struct CommandLine::Parser {
    Parser(const std::string& description, const std::string& program) : app(description, program) {}
    CLI::App app;
    std::map<const CLI::Option*, Completion> completions;
};

// m_program is declared before m_parser and is therefore ready when the parser is made from it.
// The description is copied there too, before the body moves help into the formatter.
CommandLine::CommandLine(std::string program, Help help)
    : m_program(std::move(program)), m_parser(std::make_unique<Parser>(help.description, m_program))
{
    CLI::App& app = m_parser->app;
    app.formatter(std::make_shared<HelpFormatter>(std::move(help)));
    app.set_help_flag("-h,--help", "print this text");
    app.set_version_flag("--version", m_program + " " VELTRA_VERSION, "print the program's version");
    // An option given twice takes its last value, as a shell alias that a user
    // overrides on the command line expects.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// Defined here because unique_ptr can delete a Parser only where that type is complete.
CommandLine::~CommandLine() = default;

void CommandLine::option(const std::string& name, std::string& value, const std::string& valueName,
                         const std::string& description, Check check)
{
    CLI::Option* option = m_parser->app.add_option(name, value, description)->type_name(valueName);
    // An empty std::function throws when called, so the validator is attached only when there is a
    // check. The two overloads for numbers attach theirs unconditionally and need a real one.
    if (check)
        option->check(validator(std::move(check)));
    place(name, valueName);
}

void CommandLine::option(const std::string& name, long long& value, const std::string& valueName,
                         const std::string& description, Check check)
{
    // CLI11 runs the check on the text before it converts it, so a bad number is refused with the
    // check's own reason.
    m_parser->app.add_option(name, value, description)->type_name(valueName)->check(validator(std::move(check)));
    place(name, valueName);
}

void CommandLine::option(const std::string& name, double& value, const std::string& valueName,
                         const std::string& description, Check check)
{
    m_parser->app.add_option(name, value, description)->type_name(valueName)->check(validator(std::move(check)));
    place(name, valueName);
}

void CommandLine::flag(const std::string& name, bool& value, const std::string& description)
{
    m_parser->app.add_flag(name, value, description);
    place(name, {});
}

void CommandLine::choice(const std::string& name, std::string& value, const std::string& valueName,
                         const std::string& description, std::vector<std::string> words)
{
    // The words are copied into the check first and moved into the completion after, so the two
    // lines cannot change places. complete() must also follow option(), which declares the name it
    // looks up.
    option(name, value, valueName, description, oneOf(words));
    complete(name, Completion::wordList(std::move(words)));
}

void CommandLine::argument(const std::string& name, std::string& value, const std::string& description)
{
    m_parser->app.add_option(name, value, description);
    // The argument's name doubles as its value's name, so "OUT.kss" makes the completion offer
    // .kss files.
    place(name, name);
}

void CommandLine::arguments(const std::string& name, std::vector<std::string>& values, const std::string& description)
{
    m_parser->app.add_option(name, values, description);
    place(name, name);
}

void CommandLine::place(const std::string& name, const std::string& valueName)
{
    // CLI11 throws when it does not know the name, so the option must be added before this call.
    CLI::Option* option = m_parser->app.get_option(name);
    if (!m_heading.empty())
        option->group(m_heading);
    m_parser->completions.try_emplace(option, completionOf(valueName));
}

void CommandLine::heading(const std::string& title)
{
    m_heading = title;
}

void CommandLine::complete(const std::string& name, Completion completion)
{
    // Replaces the entry that place() derived from the value's name. The name must have been
    // declared, or get_option() throws.
    m_parser->completions[m_parser->app.get_option(name)] = std::move(completion);
}

std::optional<Exit> CommandLine::parse(std::vector<std::string> arguments)
{
    CLI::App& app = m_parser->app;
    // Only the words before "--" are searched, so in "-- --bash-completion" the second word is an
    // ordinary argument.
    const auto options = std::find(arguments.begin(), arguments.end(), "--"); // a file may follow it by any name
    if (std::find(arguments.begin(), options, "--bash-completion") != options) {
        // Not an option of the program's: the build asks for the script alone.
        if (arguments.size() > 1)
            return refuse("--bash-completion takes no other argument");
        return Exit{0, bashCompletion()};
    }
    // CLI11 takes the arguments from the back of this vector, so they go in reversed: "--csv a" is
    // passed as "a", "--csv".
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        // The help and version requests and the refusals all derive from CLI::ParseError, so its
        // handler must stay the last one.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return Exit{0, help()};
    } catch (const CLI::CallForVersion& version) {
        return Exit{0, std::string(version.what()) + '\n'};
    } catch (const CLI::ExtrasError&) {
        const std::vector<std::string> extras = app.remaining();
        const std::string first = extras.empty() ? std::string() : extras.front();
        // "-x" is reported as an unknown option; a lone "-" and a word such as "b.kss" count as
        // arguments too many.
        return refuse(first + (first.starts_with('-') && first != "-" ? ": unknown option" : ": one too many arguments"));
    } catch (const CLI::ArgumentMismatch& mismatch) {
        return refuse(missingValue(mismatch.what()));
    } catch (const CLI::ConversionError& refused) {
        return refuse(flagValue(refused.what()));
    } catch (const CLI::ValidationError& refused) {
        return refuse(refusedValue(refused.what()));
    } catch (const CLI::ParseError& error) {
        return refuse(error.what());
    }
    return std::nullopt;
}

std::optional<Exit> CommandLine::parse(int argc, const char* const* argv)
{
    // Skips the program's name; when argc is 0 the range is empty and does not start past its end.
    return parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
}

bool CommandLine::given(const std::string& name) const
{
    // count() throws for a name that was not declared, so a misspelt one does not pass for an
    // option left out.
    return m_parser->app.count(name) > 0;
}

std::vector<std::string> CommandLine::givenNames() const
{
    std::vector<std::string> names;
    // CLI11 lists the options in the order they were declared. get_name(false, false) gives a
    // single name, not the list of all names that the help shows.
    for (const CLI::Option* option : m_parser->app.get_options())
        if (option->count() > 0)
            names.push_back(option->get_positional() ? option->get_name(true, false) : option->get_name(false, false));
    return names;
}

Exit CommandLine::refuse(std::string_view reason) const
{
    // Both the failures of parse() and those of the program's own checks end here, so each reads
    // "PROGRAM: reason".
    std::string line = m_program + ": " + std::string(reason);
    // One line, whatever a value held.
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return {2, line + '\n'};
}

std::string CommandLine::help() const
{
    // Comes back to HelpFormatter::make_help(), which the constructor installed.
    return m_parser->app.help();
}

std::string CommandLine::bashCompletion() const
{
    std::vector<CompletedOption> options;
    for (const CLI::Option* option : m_parser->app.get_options()) {
        CompletedOption completed;
        // An argument's names stay empty, which is how bashCompletionScript() tells it from an
        // option.
        if (!option->get_positional()) {
            for (const std::string& name : option->get_snames())
                completed.names.push_back("-" + name);
            for (const std::string& name : option->get_lnames())
                completed.names.push_back("--" + name);
        }
        completed.takesValue = option->get_items_expected_max() != 0;
        // "--help" and "--version" are declared without place() and have no entry; they keep the
        // default, which offers nothing.
        if (const auto found = m_parser->completions.find(option); found != m_parser->completions.end())
            completed.completion = found->second;
        options.push_back(std::move(completed));
    }
    return bashCompletionScript(m_program, options);
}

int answer(const Exit& exit, std::string_view program)
{
    if (exit.status != 0) {
        std::fputs(exit.text.c_str(), stderr);
        return exit.status;
    }
    // Cleared so that an older error is not reported as the reason. Output is buffered, so a full
    // disk may show only in fflush(); both results are needed.
    errno = 0;
    const bool written = std::fwrite(exit.text.data(), 1, exit.text.size(), stdout) == exit.text.size();
    if (std::fflush(stdout) == 0 && written)
        return 0;
    // Copied before fprintf() can change it. The precision in "%.*s" is needed because a
    // string_view may not end in a null character.
    const int error = errno;
    std::fprintf(stderr, "%.*s: cannot write to standard output%s%s\n", static_cast<int>(program.size()),
                 program.data(), error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
    return 1;
}

Check wholeNumber(long long min, long long max, std::string reason)
{
    return Check([=](const std::string& value) {
        long long number = 0;
        // from_chars() reports an empty text and an overflow as errors and takes no leading blank
        // or "+". The test of end refuses "12x", where reading stops at the x.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        const bool fits = error == std::errc() && end == value.data() + value.size() && number >= min && number <= max;
        return fits ? std::string() : reason;
    });
}

Check oneOf(std::vector<std::string> words)
{
    // The words record, time and rtc give "not record, time or rtc"; a single word gives "not
    // record". The comparison below is exact, so "TIME" is refused although the completion matches
    // it.
    std::string listed;
    for (std::size_t i = 0; i < words.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return Check([words = std::move(words), reason = "not " + listed](const std::string& value) {
        return std::find(words.begin(), words.end(), value) != words.end() ? std::string() : reason;
    });
}

Check notEmpty(std::string reason)
{
    return Check([reason = std::move(reason)](const std::string& value) { return value.empty() ? reason : std::string(); });
}

} // namespace veltra::cli
