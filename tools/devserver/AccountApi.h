#pragma once

#include "devserver/HttpExchange.h"
#include "devserver/ServerData.h"

#include <QHash>
#include <QJsonObject>
#include <QList>

namespace tarnwick::devserver {

class DevServerImpl;
struct RouteContext;

// Accounts: sign-up, sign-in, refresh, sign-out, the user record, membership status, captchas,
// verification codes with their rate limits, contact bindings, password reset and SDK tokens.
class AccountApi {
public:
    explicit AccountApi(DevServerImpl& server);

    QJsonObject userJson(const UserRecord& user) const;
    QJsonObject membershipStatusJson(const UserRecord& user) const;
    QString captchaAnswer(const QString& captchaId) const;
    // The captchas handed out and not yet used.
    QStringList captchaIds() const { return m_captchas.keys(); }

private:
    struct Captcha {
        QString answer;
        qint64 expiresAt = 0;
    };
    struct Code {
        QString purpose;
        QString target;
        QString userId;
        QString code;
        qint64 expiresAt = 0;
        int failedAttempts = 0;
    };
    struct Sent {
        QString target;
        QString requester;
        qint64 at = 0;
    };

    HttpReply login(RouteContext& context);
    HttpReply registerUser(RouteContext& context);
    HttpReply refresh(RouteContext& context);
    HttpReply captcha(RouteContext& context);
    HttpReply sendCode(RouteContext& context, const QString& purpose);
    HttpReply bindEmail(RouteContext& context);
    HttpReply bindPhone(RouteContext& context);
    HttpReply unbindEmail(RouteContext& context);
    HttpReply resetPassword(RouteContext& context);
    HttpReply sdkToken(RouteContext& context);

    // 0 when the captcha matches; the captcha is used up either way.
    int checkCaptcha(const QString& id, const QString& answer);
    int rateLimit(const QString& target, const QString& requester, bool phone);
    // 0 when the code matches and is consumed; 4101 otherwise.
    int checkCode(const QString& purpose, const QString& target, const QString& userId, const QString& code);
    static QString normalisePhone(const QString& phone);

    DevServerImpl& m_server;
    QHash<QString, Captcha> m_captchas;
    QList<Code> m_codes;
    QList<Sent> m_sent;
    int m_captchaCount = 0;
};

} // namespace tarnwick::devserver
