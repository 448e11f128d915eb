// Every program's command line: --help and --version answer on standard
// output without starting anything, a refusal is one line that names what is
// wrong, and the README's synopsis names the options that --help lists.

#include "support/child_process.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>
#include <string>

namespace veltra {
namespace {

// Starts the built programs as child processes and checks their exit status, standard output and
// standard error. run() returns the three as a Ran, and most tests loop over the rows of
// kPrograms. Status 0 goes with an answer, 2 with a refused command line and 1 with an answer that
// could not be written. The last test compares two sets of option names, both found by
// optionsIn(): one from a program's help, one from the README block that readmeSynopsis() cuts
// out.
struct Ran {
    int status;
    std::string out;
    std::string err;
};

/// @p outputFile, when given, takes the program's standard output.
Ran run(const char* program, const QStringList& arguments, const QString& outputFile = {})
{
    QProcess process;
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    // No display: a program that opened a window instead of answering fails.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt's xcb plugin needs an X server, so with the two variables below removed a program that
    // sets up a GUI first cannot start. Naming the platform also overrides an inherited one such
    // as offscreen, under which a window would open unseen.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELTRA_PROGRAMS "/") + program, arguments);
    // An EXPECT, because an ASSERT needs a function that returns void.
    EXPECT_TRUE(process.waitForFinished(30000)) << program;
    return {testing_support::exitOf(process), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// The messages are kept without the program's name in front, which the test adds. The first row's
// refused value is an empty argument, shown in the message as a pair of quotes.
const struct Program {
    const char* name;
    QStringList badValue;    ///< a value refused
    const char* refusal;     ///< what is said of it
    QStringList missingValue; ///< an option without its value
    const char* missing;
    // False for veltra-check-decimal alone: it skips the manual page and README checks but must
    // answer and refuse like the others.
    bool installed = true; ///< with a manual page and a synopsis in the README
} kPrograms[] = {
    {"veltra-decoder", {"--limits", ""}, "--limits \"\": not a file", {"--limits"}, "--limits needs FILE"},
    {"veltra-export", {"--share-timeout", "soon", "a.kss"}, "--share-timeout soon: not a number of seconds from 0 to 86400",
     {"a.kss", "--alarms"}, "--alarms needs PATH"},
    {"veltra-replay", {"--port", "70000", "a.kss"}, "--port 70000: not a port from 0 to 65535", {"a.kss", "--speed"},
     "--speed needs X"},
    {"veltra-station", {"--config", "c.ini", "--state", "s", "extra"}, "extra: one too many arguments",
     {"--config"}, "--config needs FILE"},
    {"veltra-make-sample", {"--passes", "0", "out.kss"}, "--passes 0: not a number of passes from 1 to 100000",
     {"out.kss", "--frames"}, "--frames needs N"},
    {"veltra-check-decimal", {"--stride", "0"}, "--stride 0: not a stride from 1 to 65536", {"--values"},
     "--values needs N", false},
};

TEST(CommandLines, EveryProgramAnswersHelpAndVersionAndRefusesWithOneLine)
{
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const std::string name = program.name;

        const Ran help = run(program.name, {"--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.starts_with("usage: " + name + " ")) << help.out;
        EXPECT_EQ(help.err, "");
        if (program.installed)
            EXPECT_TRUE(help.out.ends_with("man " + name + "\n")) << "the help's last line points to the manual page";

        const Ran version = run(program.name, {"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, name + " " VELTRA_VERSION "\n");

        const struct {
            QStringList arguments;
            std::string line;
        } refusals[] = {
            {{"--frobnicate", "a.kss"}, "--frobnicate: unknown option"},
            {{"--bash-completion", "a.kss"}, "--bash-completion takes no other argument"},
            {{"--version=please"}, "--version=please: --version takes no value"},
            {program.badValue, program.refusal},
            {program.missingValue, program.missing},
        };
        for (const auto& refusal : refusals) {
            SCOPED_TRACE(refusal.arguments.join(' ').toStdString());
            const Ran refused = run(program.name, refusal.arguments);
            EXPECT_EQ(refused.status, 2);
            // Compared whole, not searched, so a usage text after the message would fail here.
            EXPECT_EQ(refused.err, name + ": " + refusal.line + "\n");
            EXPECT_EQ(refused.out, "");
        }
    }
}

// A build writes each completion script through a redirection: a full disk
// must fail it rather than install an empty script.
TEST(CommandLines, AnAnswerThatStandardOutputWillNotTakeFails)
{
    for (const Program& program : kPrograms)
        for (const char* option : {"--help", "--version", "--bash-completion"}) {
            SCOPED_TRACE(std::string(program.name) + " " + option);
            // /dev/full is a Linux device that can be opened but answers writes with ENOSPC. A
            // program that buffers its output notices only if it flushes and checks the result
            // before it exits.
            const Ran full = run(program.name, {option}, "/dev/full");
            EXPECT_EQ(full.status, 1);
            EXPECT_EQ(full.err,
                      std::string(program.name) + ": cannot write to standard output: No space left on device\n");
        }
}

TEST(CommandLines, TheExportersHelpIsTheSynopsisThenTheOptionsUnderHeadings)
{
    const Ran help = run("veltra-export", {"--help"});
    ASSERT_EQ(help.status, 0);
    std::vector<std::string> headings;
    // The first empty line ends the synopsis for good. After it, a line at the left edge that ends
    // in a colon is a heading; the rest is option text, held to 80 bytes.
    bool inSynopsis = true;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            inSynopsis = false;
        else if (inSynopsis)
            EXPECT_TRUE(line.starts_with("usage: ") || line.starts_with("       ") || line.starts_with("where "))
                << "a synopsis line: " << line;
        else if (line.ends_with(':') && !line.starts_with(' '))
            headings.push_back(line);
        else
            EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"Input:", "Outputs:", "Limits:", "Chart:", "Sharing:", "Dashboards:",
                                                  "Fields:"}));
}

std::set<std::string> optionsIn(const std::string& text)
{
    // The lookbehind keeps a match from starting inside a word, so "a--b" gives nothing. Inner
    // hyphens belong to the name: "--chart-out FILE" gives "--chart-out".
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
    std::set<std::string> found;
    for (const QRegularExpressionMatch& match : option.globalMatch(QString::fromStdString(text)))
        found.insert(match.captured().toStdString());
    return found;
}

// The block of the README's "### PROGRAM" section that shows how it is called.
std::string readmeSynopsis(const std::string& readme, const std::string& program)
{
    const std::size_t heading = readme.find("\n### " + program + "\n");
    const std::size_t open = readme.find("\n```\n", heading);
    // Starts one past open, or it would find the opening fence again.
    const std::size_t close = readme.find("\n```\n", open + 1);
    // The last condition turns down a block that belongs to a later section. In the README's last
    // section that search gives npos, which is never below open. The npos checks must come first,
    // since heading + 1 would wrap to 0.
    if (heading == std::string::npos || open == std::string::npos || close == std::string::npos ||
        readme.find("\n### ", heading + 1) < open)
        return {};
    // 5 is the length of a fence with its two newlines. With open at 7 and close at 15, the block
    // is the 3 characters from 12 on.
    return readme.substr(open + 5, close - open - 5);
}

TEST(CommandLines, TheReadmesSynopsisNamesTheOptionsOfEachProgramsHelp)
{
    std::ifstream in(VELTRA_README);
    const std::string readme(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(readme.empty());
    for (const Program& program : kPrograms) {
        if (!program.installed)
            continue;
        SCOPED_TRACE(program.name);
        const std::string synopsis = readmeSynopsis(readme, program.name);
        ASSERT_FALSE(synopsis.empty()) << "no synopsis block under ### " << program.name;
        // The synopsis shows how a program is called; --help and --version are everyone's.
        std::set<std::string> helpOptions = optionsIn(run(program.name, {"--help"}).out);
        helpOptions.erase("--help");
        helpOptions.erase("--version");
        // Two empty sets would compare equal, so a help text without options has to fail here.
        EXPECT_FALSE(helpOptions.empty());
        EXPECT_EQ(optionsIn(synopsis), helpOptions);
    }
}

} // namespace
} // namespace veltra
