#pragma once

#include <QString>
#include <optional>

namespace tarnwick {

// The file-system calls the package code makes, behind one seam so that tests can make a rename fail the
// way Windows does when a running program holds the file open. Each mutating call answers the operating
// system's error text, or nullopt on success.
class FileOperations {
public:
    // The error text of a rename that failed because another process holds the file, whatever the
    // system's language (the platform layer decides from the error code).
    static inline const QString kInUseError =
        QStringLiteral("The process cannot access the file because it is being used by another process.");

    virtual ~FileOperations() = default;

    virtual bool exists(const QString& path) const;
    // Replaces an existing `to` (one atomic rename on the same volume); kInUseError when the file is held.
    virtual std::optional<QString> rename(const QString& from, const QString& to);
    // A missing file counts as removed.
    virtual std::optional<QString> remove(const QString& path);
    virtual std::optional<QString> makePath(const QString& dir);
    // Adds the owner's execute permission (POSIX); harmless where there is none.
    virtual std::optional<QString> makeExecutable(const QString& path);
};

} // namespace tarnwick
