/*
 * Builds the error text in two steps, so details that are present but empty still add their
 * suffix.
 */
#include "link/WSException.h"

namespace tarnwick {

QString WSException::toString() const {
    QString text = QStringLiteral("[%1] %2").arg(code, message);
    if (details)
        text += QStringLiteral(" (原始错误: %1)").arg(*details);
    return text;
}

} // namespace tarnwick
