#pragma once

#include <QByteArray>
#include <QString>

namespace tarnwick::devserver {

// The client installer the reference server publishes: a small bash program standing in for the real
// Windows installer on POSIX. It records the arguments it was started with in "installer-record.txt"
// beside itself, waits for the old client (TARNWICK_CLIENT_PID) to exit and records when it did, then
// starts the client again with the command line it had — what "/RESTARTAPPLICATIONS" does on Windows.
QByteArray testInstallerScript(const QString& version, int versionCode);

} // namespace tarnwick::devserver
