/*
 * Builds the request paths that embed an identifier and keeps the list of paths sent without a
 * session. Each path builder goes through withSegment, which calls pathSegment, which calls
 * isValidIdentifier. A refused identifier therefore stops the chain before any path text is
 * joined, and its ValidationFailure reaches the caller unchanged.
 */
#include "net/ApiConstants.h"

#include <QRegularExpression>
#include <QUrl>

namespace tarnwick {

namespace {
Result<QString> withSegment(const QString& before, const QString& id, const QString& after = {}) {
    auto segment = ApiConstants::pathSegment(id);
    if (segment.isFailure())
        return *segment.failure();
    return before + segment.value() + after;
}
} // namespace

bool ApiConstants::isValidIdentifier(const QString& id) {
    // Anchoring makes the pattern cover the whole string; unanchored, "a/b" would pass because "a"
    // alone fits.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]{1,128}")));
    // Both dot names consist of allowed characters, so the pattern alone would accept them, and
    // URL normalisation could then climb a level: "/orders/.." becomes "/".
    return id != QLatin1String(".") && id != QLatin1String("..") && pattern.match(id).hasMatch();
}

Result<QString> ApiConstants::pathSegment(const QString& id) {
    if (!isValidIdentifier(id))
        return ValidationFailure(QStringLiteral("无效的标识符"));
    // Every character the check admits is unreserved ASCII, so encoding leaves a valid identifier
    // as it is; it matters once the pattern is widened.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

Result<QString> ApiConstants::assistantDetail(const QString& assistantId) {
    return withSegment(kPrefix + QStringLiteral("/assistants/"), assistantId);
}

Result<QString> ApiConstants::assistantDownload(const QString& assistantId) {
    return withSegment(kPrefix + QStringLiteral("/assistants/"), assistantId, QStringLiteral("/download"));
}

Result<QString> ApiConstants::userAssistantDelete(const QString& assistantId) {
    return withSegment(kPrefix + QStringLiteral("/users/me/assistants/"), assistantId);
}

Result<QString> ApiConstants::payment(const QString& paymentId) {
    return withSegment(kPrefix + QStringLiteral("/payments/"), paymentId);
}

Result<QString> ApiConstants::paymentStatus(const QString& paymentId) {
    return withSegment(kPrefix + QStringLiteral("/payments/"), paymentId, QStringLiteral("/status"));
}

Result<QString> ApiConstants::orderDetail(const QString& orderId) {
    return withSegment(kPrefix + QStringLiteral("/orders/"), orderId);
}

const QStringList& ApiConstants::exemptPaths() {
    static const QStringList paths = {kAuthLogin, kAuthRegister,      kAuthRefresh,
                                      kCaptcha,   kAuthSendResetCode, kAuthResetPassword};
    return paths;
}

} // namespace tarnwick
