// The manual pages: each renders without a warning, and each program's page
// lists the options of its --help, no more and no fewer.

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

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

TEST(ManPages, EachProgramsPageListsTheOptionsOfItsHelp)
{
    for (const char* program : {"veltra-decoder", "veltra-export", "veltra-replay", "veltra-station"}) {
        SCOPED_TRACE(program);
        QProcess help;
        help.start(QStringLiteral(VELTRA_PROGRAMS "/") + program, {"--help"});
        ASSERT_TRUE(help.waitForFinished(30000));
        EXPECT_EQ(help.exitCode(), 0);
        const std::set<std::string> helpOptions = optionsIn(QString::fromUtf8(help.readAllStandardOutput()));
        const std::set<std::string> pageOptions =
            optionsIn(fileText(VELTRA_MAN_SOURCE "/" + std::string(program) + ".1.scd"));
        EXPECT_GE(helpOptions.size(), 3u);
        EXPECT_EQ(pageOptions, helpOptions);
    }
}

TEST(ManPages, EachPageRendersWithoutAWarning)
{
    for (const char* page : {"veltra-decoder.1", "veltra-export.1", "veltra-replay.1", "veltra-station.1",
                             "veltra-conf.ini.5", "veltra-limits.ini.5"}) {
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
    }
}

} // namespace
} // namespace veltra
