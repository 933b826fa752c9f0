#pragma once

#include <QString>
#include <optional>

namespace tarnwick {

// The file-system calls the package code makes, behind one seam so that tests can make a rename fail the
// way Windows does when a running program holds the file open. Each mutating call answers the operating
// system's error text, or nullopt on success.
class FileOperations {
public:
    virtual ~FileOperations() = default;

    virtual bool exists(const QString& path) const;
    // Replaces an existing `to` (one atomic rename on the same volume).
    virtual std::optional<QString> rename(const QString& from, const QString& to);
    // A missing file counts as removed.
    virtual std::optional<QString> remove(const QString& path);
    virtual std::optional<QString> makePath(const QString& dir);
    // Adds the owner's execute permission (POSIX); harmless where there is none.
    virtual std::optional<QString> makeExecutable(const QString& path);
};

} // namespace tarnwick
