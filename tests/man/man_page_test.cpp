// The manual pages: each renders without a warning and shows examples, and
// each program's page lists the options of its --help, no more and no fewer.

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>

namespace veltra {
namespace {

std::set<std::string> optionsIn(const QString& text)
{
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
    std::set<std::string> found;
    for (const QRegularExpressionMatch& match : option.globalMatch(text))
        found.insert(match.captured().toStdString());
    return found;
}

QString fileText(const std::string& path)
{
    std::ifstream in(path);
    return QString::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The page's text apart from its EXAMPLES, where other programs are called
// too, and the lines of the examples that call @p program.
std::pair<QString, QString> pageAndExamples(const QString& page, const QString& program)
{
    const qsizetype start = page.indexOf(QStringLiteral("\n# EXAMPLES\n"));
    if (start < 0)
        return {page, {}};
    const qsizetype end = page.indexOf(QStringLiteral("\n# "), start + 1);
    QString calls;
    bool continued = false; // a call goes on after a line that ends in a backslash
    for (const QString& line : page.mid(start, end - start).split(QLatin1Char('\n'))) {
        const bool calling = continued || line.startsWith(program + QLatin1Char(' '));
        if (calling)
            calls += line + QLatin1Char('\n');
        continued = calling && line.endsWith(QLatin1Char('\\'));
    }
    return {page.left(start) + (end < 0 ? QString() : page.mid(end)), calls};
}

TEST(ManPages, EachProgramsPageListsTheOptionsOfItsHelp)
{
    for (const char* program :
         {"veltra-decoder", "veltra-export", "veltra-replay", "veltra-station", "veltra-make-sample"}) {
        SCOPED_TRACE(program);
        QProcess help;
        help.start(QStringLiteral(VELTRA_PROGRAMS "/") + program, {"--help"});
        ASSERT_TRUE(help.waitForFinished(30000));
        EXPECT_EQ(help.exitCode(), 0);
        const std::set<std::string> helpOptions = optionsIn(QString::fromUtf8(help.readAllStandardOutput()));
        const auto [page, examples] =
            pageAndExamples(fileText(VELTRA_MAN_SOURCE "/" + std::string(program) + ".1.scd"), program);
        EXPECT_GE(helpOptions.size(), 3u);
        EXPECT_EQ(optionsIn(page), helpOptions);
        EXPECT_FALSE(examples.isEmpty()) << "an example calls the program";
        for (const std::string& option : optionsIn(examples))
            EXPECT_TRUE(helpOptions.contains(option)) << "an example calls " << option;
    }
}

TEST(ManPages, EachPageRendersWithoutAWarning)
{
    for (const char* page : {"veltra-decoder.1", "veltra-export.1", "veltra-replay.1", "veltra-station.1",
                             "veltra-make-sample.1", "veltra-conf.ini.5", "veltra-limits.ini.5"}) {
        SCOPED_TRACE(page);
        QProcess man;
        man.setProcessEnvironment([] {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("MANWIDTH", "80");
            return environment;
        }());
        man.start("man", {"--warnings", "-l", QStringLiteral(VELTRA_MAN_BUILT "/") + page + ".gz"});
        ASSERT_TRUE(man.waitForFinished(30000));
        EXPECT_EQ(man.exitCode(), 0);
        EXPECT_EQ(man.readAllStandardError().toStdString(), "");
        const QString text = QString::fromUtf8(man.readAllStandardOutput());
        EXPECT_TRUE(text.contains(QStringLiteral("NAME"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("SEE ALSO"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\nEXAMPLES\n"))) << text.toStdString();
    }
}

} // namespace
} // namespace veltra
