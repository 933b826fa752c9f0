/*
 * Formats each added part separately before joining, so a "%1" inside the raw frame is never taken
 * for a placeholder.
 */
#include "link/WSMessageFormatException.h"

namespace tarnwick {

QString WSMessageFormatException::toString() const {
    return WSException::toString() + QStringLiteral(" (原始消息: %1...)").arg(rawMessage.left(100)) +
           QStringLiteral(" (预期格式: %1)").arg(expectedFormat) +
           QStringLiteral(" (实际格式: %1)").arg(actualFormat);
}

} // namespace tarnwick
