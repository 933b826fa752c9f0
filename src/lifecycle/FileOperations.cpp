/*
 * Carries out file operations through the standard library, Qt and the platform's move function,
 * and reduces each outcome to an error text or nothing. The standard library calls use the
 * error-code overloads, so a file-system error is returned rather than thrown.
 */
#include "lifecycle/FileOperations.h"

#include "platform/files/FileMove.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace tarnwick {

namespace {

std::filesystem::path fsPath(const QString& path) {
    // Going through UTF-16 keeps non-ASCII names intact whatever the narrow code page on Windows.
    return std::filesystem::path(path.toStdU16String());
}

std::optional<QString> errorText(const std::error_code& ec) {
    if (!ec)
        return std::nullopt;
    return QString::fromLocal8Bit(ec.message().c_str());
}

} // namespace

bool FileOperations::exists(const QString& path) const {
    std::error_code ec;
    // A directory answers false, and so does a path whose status cannot be read.
    return std::filesystem::is_regular_file(fsPath(path), ec);
}

std::optional<QString> FileOperations::rename(const QString& from, const QString& to) {
    const MoveResult moved = moveFileReplacing(from, to);
    switch (moved.status) {
    case MoveStatus::Moved:
        return std::nullopt;
    case MoveStatus::InUse:
        return kInUseError;
    case MoveStatus::Failed:
        break;
    }
    return moved.error;
}

std::optional<QString> FileOperations::remove(const QString& path) {
    std::error_code ec;
    std::filesystem::remove(fsPath(path), ec);
    return errorText(ec);
}

std::optional<QString> FileOperations::makePath(const QString& dir) {
    std::error_code ec;
    // Creates missing parents too; a directory that already exists is no error.
    std::filesystem::create_directories(fsPath(dir), ec);
    return errorText(ec);
}

std::optional<QString> FileOperations::makeExecutable(const QString& path) {
    QFile file(path);
    // Added to the current permissions, so the read and write bits stay as they were.
    if (!file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser))
        return file.errorString();
    return std::nullopt;
}

} // namespace tarnwick
