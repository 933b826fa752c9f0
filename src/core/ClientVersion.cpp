/*
 * Keeps the version in one static record that the first set() call fills; before that the strings
 * are empty and the integer build number is 1.
 */
#include "core/ClientVersion.h"

namespace tarnwick {

namespace {
struct Values {
    bool set = false;
    QString version;
    QString buildNumber;
};
Values& values() {
    static Values v;
    return v;
}
} // namespace

void ClientVersion::set(const QString& version, const QString& buildNumber) {
    Values& v = values();
    if (v.set)
        return;
    v = {true, version, buildNumber};
}

bool ClientVersion::isSet() {
    return values().set;
}
QString ClientVersion::version() {
    return values().version;
}
QString ClientVersion::buildNumber() {
    return values().buildNumber;
}

int ClientVersion::buildNumberAsInt() {
    return parseBuildNumber(values().buildNumber);
}

int ClientVersion::parseBuildNumber(const QString& buildNumber) {
    bool ok = false;
    const int n = buildNumber.trimmed().toInt(&ok);
    // " 42 " gives 42, while "42a", an empty string or a number too large for int gives 1.
    return ok ? n : 1;
}

} // namespace tarnwick
