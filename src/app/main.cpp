#include "cli/command_line.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <string>
#include <vector>

namespace {

veltra::cli::Help windowHelp()
{
    return {"usage: veltra-decoder [--limits FILE] [FILE...]\n",
            "Shows the housekeeping telemetry of Veltra-2 from KISS log files, or live from\n"
            "a KISS TCP server, in one window.\n",
            "Qt's own settings come from its environment variables (QT_QPA_PLATFORM,\n"
            "QT_SCALE_FACTOR, QT_STYLE_OVERRIDE). The rest: man veltra-decoder\n",
            15};
}

} // namespace

int main(int argc, char* argv[])
{
    // The command line is read before Qt starts, so that --help and a refusal
    // open no window and need no display.
    std::string limitsPath;
    std::vector<std::string> files;
    veltra::cli::CommandLine commandLine("veltra-decoder", windowHelp());
    commandLine.option("--limits", limitsPath, "FILE",
                       "judge the records against the limits in FILE instead of\n"
                       "those that conf.ini names",
                       veltra::cli::notEmpty("not a file"));
    commandLine.arguments("FILE", files, "KISS log files to open at start");
    if (const auto exit = commandLine.parse(argc, argv)) {
        return veltra::cli::answer(*exit, "veltra-decoder");
    }

    int qtArgc = 1; // Qt takes no option from our command line
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("veltra-decoder"));
    veltra::ui::MainWindow window;
    window.show();
    if (!limitsPath.empty())
        window.loadLimits(QFile::decodeName(QByteArray::fromStdString(limitsPath)));
    // File names are taken as the bytes they are ("Open with", the README's run command).
    QList<QByteArray> fileNames;
    for (const std::string& file : files)
        fileNames << QByteArray::fromStdString(file);
    if (!fileNames.isEmpty())
        window.openFiles(fileNames);
    return QApplication::exec();
}
