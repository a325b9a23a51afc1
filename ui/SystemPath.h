// File names between Qt and the plain layers. The plain layers take a name as
// the system's narrow bytes on Linux and as UTF-8 on Windows (and widen it
// there), so QFile::encodeName, which gives the ANSI code page on Windows and
// cannot spell most names, is used only where the bytes are the name itself.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>
#include <string>

namespace krv610h38configurator {

inline std::string systemPath(const QString& name) {
#if defined(Q_OS_WIN)
    return name.toStdString();
#else
    return QFile::encodeName(name).toStdString();
#endif
}

inline QString displayPath(const std::filesystem::path& path) {
#if defined(Q_OS_WIN)
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

}  // namespace krv610h38configurator
