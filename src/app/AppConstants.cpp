/*
 * Joins version and build number into one text, such as "1.4.0 (27)".
 */
#include "app/AppConstants.h"

#include "core/ClientVersion.h"

namespace tarnwick {

QString AppConstants::displayVersion() {
    return QStringLiteral("%1 (%2)").arg(ClientVersion::version(), ClientVersion::buildNumber());
}

} // namespace tarnwick
