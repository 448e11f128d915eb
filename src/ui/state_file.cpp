#include "state_file.h"

#include "config/config_file.h"
#include "export/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace veltra::ui {

std::optional<std::string> readStateFile(const QString& path)
{
    std::string problem;
    return config::readConfigText(QFile::encodeName(path).toStdString(), problem);
}

bool writeStateFile(const QString& path, const std::string& text)
{
    QDir().mkpath(QFileInfo(path).path());
    return writeFileAtomically(QFile::encodeName(path).toStdString(), [&](std::ostream& out) { out << text; })
        .empty();
}

} // namespace veltra::ui
