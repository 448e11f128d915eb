#include "ui/main_window.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("veltra-decoder"));
    veltra::ui::MainWindow window;
    window.show();
    // Files named on the command line ("Open with", the README's run command) open
    // at start, their names taken as the bytes they are.
    QList<QByteArray> files;
    for (int i = 1; i < argc; ++i)
        files << QByteArray(argv[i]);
    if (!files.isEmpty())
        window.openFiles(files);
    return QApplication::exec();
}
