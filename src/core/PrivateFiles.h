#pragma once

#include <QFileDevice>
#include <QString>

namespace tarnwick {

// Files that tell about the user (preferences holding drafts and the user name, the support log) are
// for their owner only: folders 0700, files 0600. On Windows the per-user profile already keeps other
// users out and these calls only clear a read-only flag.
class PrivateFiles {
public:
    static constexpr QFileDevice::Permissions kFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                        QFileDevice::WriteUser | QFileDevice::ExeUser;
    static constexpr QFileDevice::Permissions kFile =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

    // Creates the folder (with its parents) when missing and makes it owner-only, also when an older
    // version left it open to others. False only when it cannot be created.
    static bool ensureFolder(const QString& path);
    // Creates the file empty when missing and makes it owner-only. False when it cannot be created.
    static bool ensureFile(const QString& path);
};

} // namespace tarnwick
