#pragma once

#include <QString>

namespace tarnwick {

// The client's own version ("1.2.3") and build number, set once at start-up from the package
// information and read by whoever reports or compares the client version.
class ClientVersion {
public:
    // Later calls are ignored: the values describe the running binary and never change.
    static void set(const QString& version, const QString& buildNumber);
    static bool isSet();

    static QString version();
    static QString buildNumber();
    // The build number as an integer; 1 when it does not parse.
    static int buildNumberAsInt();
    static int parseBuildNumber(const QString& buildNumber);
};

} // namespace tarnwick
