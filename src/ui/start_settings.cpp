/*
 * Collects from Qt and the environment the facts config::startPaths() chooses from, then reads
 * conf.ini at the path chosen. The result of findStartPaths() is what readStartSettings() takes,
 * and the application object must exist before the first of them asks for its folder. Paths change
 * between QString and std::string through QFile's encodeName() and decodeName(), so that they keep
 * the file system's encoding.
 */
#include "start_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace veltra::ui {

namespace {

// The user's state folder, by the XDG rule: $XDG_STATE_HOME, else ~/.local/state
// (Qt names no such folder before 6.7).
QString userStateFolder()
{
    const QString given = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset variable reads as an empty string, which is no absolute path, so unset, empty and
    // relative values all fall through to the home folder.
    if (QDir::isAbsolutePath(given))
        return given;
    const QString home = QDir::homePath();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.local/state");
}

} // namespace

config::StartPaths findStartPaths()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    auto native = [](const QString& path) { return QFile::encodeName(path).toStdString(); };
    // The values are matched by position, and the last four are all strings: two swapped ones
    // would still compile.
    return config::startPaths({
        native(programFolder),
        ::access(QFile::encodeName(programFolder).constData(), W_OK) == 0,
        QFileInfo::exists(programFolder + QStringLiteral("/conf.ini")),
        native(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)),
        native(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)),
        native(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)),
        native(userStateFolder()),
    });
}

StartSettings readStartSettings(const config::StartPaths& paths)
{
    const QString configPath = QFile::decodeName(QByteArray::fromStdString(paths.configPath));
    config::ConfigSettings defaults;
    defaults.imageDir = QFile::encodeName(QFile::decodeName(QByteArray::fromStdString(paths.imageDir))).toStdString();
    defaults.recordDir = paths.recordDir;
    std::string problem;
    StartSettings start;
    start.settings = config::readConfigFile(QFile::encodeName(configPath).toStdString(), defaults, &problem);
    // Tested on the settings as read, so it has to follow readConfigFile(). A conf.ini in /a/b
    // gives /a/b/limits.ini.
    if (start.settings.limitsPath.empty())
        start.defaultLimits = QFileInfo(configPath).dir().filePath(QStringLiteral("limits.ini"));
    start.problem = QFile::decodeName(QByteArray::fromStdString(problem));
    return start;
}

} // namespace veltra::ui
