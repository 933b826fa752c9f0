#pragma once

#include "net/BaseApiService.h"

#include <QJsonObject>

namespace tarnwick {

// The signed-in user's own resources: contact bindings and the user's own assistant list.
class UserApiService : public BaseApiService {
public:
    static inline const QString kTag = QStringLiteral("[UserAPI]");
    static constexpr int kPageSize = 20;

    explicit UserApiService(ApiClient& client);

    QCoro::Task<VoidResult> sendEmailCode(QString captchaCode, QString captchaId, QString email);
    QCoro::Task<VoidResult> bindEmail(QString email, QString code);
    // `phone` already carries "+86".
    QCoro::Task<VoidResult> sendPhoneCode(QString captchaCode, QString captchaId, QString phone);
    QCoro::Task<VoidResult> bindPhone(QString phone, QString code);
    // Sends the MD5 hex of the trimmed password.
    QCoro::Task<VoidResult> unbindEmail(QString password);
    // The "data" object of one page of the user's assistants, in the catalogue's wire format, for the
    // catalogue mapping to decode.
    QCoro::Task<Result<QJsonObject>> getMyAssistants(int page);
    QCoro::Task<VoidResult> addToMyAssistants(QString assistantId, QString userId);
    QCoro::Task<VoidResult> removeFromMyAssistants(QString assistantId);

    // The user service's code converter.
    static Failure convertToFailure(qint64 code, const QString& message);
};

} // namespace tarnwick
