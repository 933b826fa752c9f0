#pragma once

#include <QFile>
#include <QString>
#include <sys/stat.h>

namespace tarnwick::test {

// The permission bits of a file or folder as the system stores them (0700, 0644, …); -1 when missing.
inline int fileMode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// A file or folder left open to others, as an older version or a loose umask would leave it.
inline void setFileMode(const QString& path, int mode) {
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

} // namespace tarnwick::test
