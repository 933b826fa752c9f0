/*
 * Renames with a single rename(2) call and sorts a failure into in use or other by its errno.
 */
#include "platform/files/FileMove.h"

#ifndef Q_OS_WIN

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarnwick {

MoveResult moveFileReplacing(const QString& from, const QString& to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return {MoveStatus::Moved, {}};
    // Copied at once, because the calls that build the text may overwrite errno.
    const int error = errno;
    const QString text = QString::fromLocal8Bit(std::strerror(error));
    if (error == EBUSY || error == ETXTBSY)
        return {MoveStatus::InUse, text};
    return {MoveStatus::Failed, text};
}

} // namespace tarnwick

#endif
