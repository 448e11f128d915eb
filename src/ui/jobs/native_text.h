#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

namespace veltra::ui {

/// A path or a message of the core, in the file system's bytes, as text to show.
inline QString nativeText(const std::string& text)
{
    return QFile::decodeName(QByteArray::fromStdString(text));
}

} // namespace veltra::ui
