#include "ui/main_window.h"

#include <QApplication>
#include <QFile>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("veltra-decoder"));
    veltra::ui::MainWindow window;
    window.show();
    // Files named on the command line ("Open with", the README's run command) open
    // at start, their names taken as the bytes they are; --limits FILE judges
    // them against FILE instead of conf.ini's limits.
    QList<QByteArray> files;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--limits" && i + 1 < argc)
            window.loadLimits(QFile::decodeName(argv[++i]));
        else
            files << QByteArray(argv[i]);
    }
    if (!files.isEmpty())
        window.openFiles(files);
    return QApplication::exec();
}
