#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarnwick {

bool PrivateFiles::ensureFolder(const QString& path) {
    if (!QDir().mkpath(path))
        return false;
    // A folder the user does not own (a shared one given as the data folder) cannot be narrowed; it is
    // still used, as before.
    QFile::setPermissions(path, kFolder);
    return true;
}

bool PrivateFiles::ensureFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        // Created with the final permissions, so it is never readable by others, not even briefly.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kFile))
            return false;
        file.close();
    }
    return file.setPermissions(kFile);
}

} // namespace tarnwick
