#pragma once

#include "core/Result.h"

#include <QString>
#include <QStringList>

namespace tarnwick {

// Every endpoint the client calls, as paths below the API base URL. Paths that embed an identifier are
// built by the functions below: the identifier must match ^[A-Za-z0-9._-]{1,128}$ and not be "." or "..",
// and is inserted percent-encoded as exactly one path segment; anything else is refused with a
// ValidationFailure, so server data can never reshape a request path.
class ApiConstants {
public:
    static inline const QString kPrefix = QStringLiteral("/api/v1");

    // Accounts
    static inline const QString kAuthLogin = QStringLiteral("/api/v1/auth/login");
    static inline const QString kAuthRegister = QStringLiteral("/api/v1/auth/register");
    static inline const QString kAuthLogout = QStringLiteral("/api/v1/auth/logout");
    static inline const QString kAuthMe = QStringLiteral("/api/v1/auth/me");
    static inline const QString kAuthRefresh = QStringLiteral("/api/v1/auth/refresh");
    static inline const QString kAuthSendResetCode = QStringLiteral("/api/v1/auth/send-reset-code");
    static inline const QString kAuthResetPassword = QStringLiteral("/api/v1/auth/reset-password");
    static inline const QString kAuthSdkToken = QStringLiteral("/api/v1/auth/sdk-token");
    static inline const QString kCaptcha = QStringLiteral("/api/v1/captcha");

    // The signed-in user
    static inline const QString kUserSendEmailCode = QStringLiteral("/api/v1/users/me/send-email-code");
    static inline const QString kUserBindEmail = QStringLiteral("/api/v1/users/me/bind-email");
    static inline const QString kUserUnbindEmail = QStringLiteral("/api/v1/users/me/unbind-email");
    static inline const QString kUserSendPhoneCode = QStringLiteral("/api/v1/users/me/send-phone-code");
    static inline const QString kUserBindPhone = QStringLiteral("/api/v1/users/me/bind-phone");
    // GET (paged: "page", "page_size") and POST (body "user_id", "assistant_id").
    static inline const QString kUserAssistants = QStringLiteral("/api/v1/users/me/assistants");

    // Catalogue
    static inline const QString kAssistants = QStringLiteral("/api/v1/assistants");
    static inline const QString kAssistantTags = QStringLiteral("/api/v1/assistants/tags");

    // Memberships
    static inline const QString kMembershipPlans = QStringLiteral("/api/v1/memberships/plans");
    static inline const QString kMembershipStatus = QStringLiteral("/api/v1/memberships/status");
    static inline const QString kMembershipHistory = QStringLiteral("/api/v1/memberships/history");
    static inline const QString kMembershipSubscribe = QStringLiteral("/api/v1/memberships/subscribe");
    static inline const QString kMembershipRenew = QStringLiteral("/api/v1/memberships/renew");

    // Orders and payments
    // POST creates a single-assistant order; GET lists orders ("page", "page_size", "status").
    static inline const QString kOrders = QStringLiteral("/api/v1/orders");
    static inline const QString kOrdersCombo = QStringLiteral("/api/v1/orders/combo");
    static inline const QString kPaymentMethods = QStringLiteral("/api/v1/payment-methods");
    static inline const QString kPayments = QStringLiteral("/api/v1/payments");

    // Client
    static inline const QString kClientCheckUpdate = QStringLiteral("/api/v1/client/check-update");
    static inline const QString kClientSystemConfig = QStringLiteral("/api/v1/client/system-config");

    // Feedback (judged by HTTP status) and analytics
    static inline const QString kFeedback = QStringLiteral("/api/v1/feedback");
    static inline const QString kFeedbackUpload = QStringLiteral("/api/v1/feedback/upload");
    static inline const QString kAnalyticsEvents = QStringLiteral("/api/v1/analytics/events");

    // "/api/v1/assistants/<id>"
    static Result<QString> assistantDetail(const QString& assistantId);
    // "/api/v1/assistants/<id>/download"
    static Result<QString> assistantDownload(const QString& assistantId);
    // "/api/v1/users/me/assistants/<id>"
    static Result<QString> userAssistantDelete(const QString& assistantId);
    // "/api/v1/payments/<id>" (DELETE cancels the payment)
    static Result<QString> payment(const QString& paymentId);
    // "/api/v1/payments/<id>/status"
    static Result<QString> paymentStatus(const QString& paymentId);
    // "/api/v1/orders/<id>"
    static Result<QString> orderDetail(const QString& orderId);

    // True when `id` may stand in a path: ^[A-Za-z0-9._-]{1,128}$ and neither "." nor "..".
    static bool isValidIdentifier(const QString& id);
    // The percent-encoded single path segment of a valid identifier, else ValidationFailure.
    static Result<QString> pathSegment(const QString& id);

    // The paths sent without token check, Authorization header or expired-session handling (compared by
    // exact string equality with the path as given, without query string).
    static const QStringList& exemptPaths();
    static bool isExemptPath(const QString& path) { return exemptPaths().contains(path); }
};

} // namespace tarnwick
