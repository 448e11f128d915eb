#include "ui/main_window.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("veltra-decoder"));
    veltra::ui::MainWindow window;
    window.show();
    // Files named on the command line ("Open with", the README's run command) open at start.
    QStringList files = QApplication::arguments();
    files.removeFirst();
    if (!files.isEmpty())
        window.openFiles(files);
    return QApplication::exec();
}
