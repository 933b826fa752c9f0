/*
 * Adapts the Qt interface to the pure Win32 move: paths go in as native wide strings, and the
 * outcome comes back as a MoveStatus without the numeric code.
 */
#include "platform/files/FileMove.h"

#include "platform/files/windows/Win32FileMove.h"

#include <QDir>

namespace tarnwick {

MoveResult moveFileReplacing(const QString& from, const QString& to) {
    const auto moved = win32::moveFileReplacing(QDir::toNativeSeparators(from).toStdWString(),
                                                QDir::toNativeSeparators(to).toStdWString());
    switch (moved.outcome) {
    case win32::MoveOutcome::Moved:
        return {MoveStatus::Moved, {}};
    case win32::MoveOutcome::InUse:
        return {MoveStatus::InUse, QString::fromStdWString(moved.message)};
    // Shares the return after the switch, so the function returns a result on every path.
    case win32::MoveOutcome::Failed:
        break;
    }
    return {MoveStatus::Failed, QString::fromStdWString(moved.message)};
}

} // namespace tarnwick
