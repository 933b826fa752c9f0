/*
 * Answers the account requests of the development server. The constructor registers each handler
 * as a route; a handler reads the JSON body, checks it step by step and returns a numbered failure
 * at the first problem, or changes the records in m_server.data and returns a success. Captchas,
 * verification codes and the log of sends live in this object's memory. A binding or reset takes
 * two calls: sendCode stores a code for a purpose and a target, and bindEmail, bindPhone or
 * resetPassword later spends it through checkCode.
 */
#include "devserver/AccountApi.h"

#include "devserver/CaptchaImage.h"
#include "devserver/DevServerImpl.h"
#include "devserver/Replies.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace tarnwick::devserver {

namespace {

// Lifetimes and intervals are in seconds, the unit of m_server.now().
constexpr qint64 kCaptchaLifetime = 300;
constexpr qint64 kCodeLifetime = 600;
// The fifth wrong guess removes the code, so a new one must be requested.
constexpr int kCodeAttempts = 5;
constexpr qint64 kResendInterval = 60;
constexpr int kRequesterPerMinute = 10;
constexpr int kPhonePerHour = 5;
constexpr int kPhonePerDay = 10;

// anchoredPattern makes the whole string match, so a valid run inside a longer name is not enough.
// The static pattern is compiled once, on first use.
const QRegularExpression& usernamePattern() {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]{6,16}")));
    return pattern;
}

// The password field must hold 32 hex digits, the written form of an MD5 digest, in either case.
const QRegularExpression& md5Pattern() {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{32}")));
    return pattern;
}

const QRegularExpression& emailPattern() {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[^\\s@]+@[^\\s@]+\\.[^\\s@]+")));
    return pattern;
}

// Eleven digits without a country code, so numbers must go through normalisePhone before they are
// matched.
const QRegularExpression& phonePattern() {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("1[3-9]\\d{9}")));
    return pattern;
}

// Registration and reset also lower-case the client's hash before salting it. All three must
// agree, or a client that sends upper-case hex could not sign in.
bool passwordMatches(const UserRecord& user, const QString& clientHash) {
    return ServerData::hashPassword(clientHash.toLower(), user.salt) == user.passwordHash;
}

} // namespace

// The handlers capture this, so the object must stay alive and in place for as long as the server
// may call them. Handlers on Session routes dereference c.user without a check and rely on the
// routing to have set it; a handler on a Public route must not.
AccountApi::AccountApi(DevServerImpl& server)
    : m_server(server) {
    server.addRoute("POST", "/api/v1/auth/login", Access::Public,
                    [this](RouteContext& c) { return login(c); });
    server.addRoute("POST", "/api/v1/auth/register", Access::Public,
                    [this](RouteContext& c) { return registerUser(c); });
    server.addRoute("POST", "/api/v1/auth/refresh", Access::Public,
                    [this](RouteContext& c) { return refresh(c); });
    server.addRoute("POST", "/api/v1/auth/logout", Access::Session, [this](RouteContext& c) {
        m_server.revokeSession(c.accessHash);
        return Replies::success(QJsonValue::Null, QStringLiteral("已退出登录"));
    });
    server.addRoute("GET", "/api/v1/auth/me", Access::Session,
                    [this](RouteContext& c) { return Replies::success(userJson(*c.user)); });
    server.addRoute("GET", "/api/v1/memberships/status", Access::Session,
                    [this](RouteContext& c) { return Replies::success(membershipStatusJson(*c.user)); });
    server.addRoute("GET", "/api/v1/captcha", Access::Public, [this](RouteContext& c) { return captcha(c); });
    // Three routes share sendCode. The purpose is stored with the code, so a code sent for binding
    // an e-mail cannot reset a password.
    server.addRoute("POST", "/api/v1/auth/send-reset-code", Access::Public,
                    [this](RouteContext& c) { return sendCode(c, QStringLiteral("reset_password")); });
    server.addRoute("POST", "/api/v1/auth/reset-password", Access::Public,
                    [this](RouteContext& c) { return resetPassword(c); });
    server.addRoute("POST", "/api/v1/users/me/send-email-code", Access::Session,
                    [this](RouteContext& c) { return sendCode(c, QStringLiteral("bind_email")); });
    server.addRoute("POST", "/api/v1/users/me/send-phone-code", Access::Session,
                    [this](RouteContext& c) { return sendCode(c, QStringLiteral("bind_phone")); });
    server.addRoute("POST", "/api/v1/users/me/bind-email", Access::Session,
                    [this](RouteContext& c) { return bindEmail(c); });
    server.addRoute("POST", "/api/v1/users/me/bind-phone", Access::Session,
                    [this](RouteContext& c) { return bindPhone(c); });
    server.addRoute("POST", "/api/v1/users/me/unbind-email", Access::Session,
                    [this](RouteContext& c) { return unbindEmail(c); });
    server.addRoute("POST", "/api/v1/auth/sdk-token", Access::Session,
                    [this](RouteContext& c) { return sdkToken(c); });
}

// A user listed in staleMemberRecords is shown here as a non-member even while the membership
// runs; membershipStatusJson ignores that list, so the two replies can differ on purpose-set data.
// Empty contacts and avatar are left out rather than sent as empty strings, and a contact counts
// as verified only while it is present.
QJsonObject AccountApi::userJson(const UserRecord& user) const {
    const bool member = m_server.isMember(user) && !m_server.staleMemberRecords.contains(user.id);
    QJsonObject json{{"id", user.id},
                     {"username", user.username},
                     {"email_verified", user.emailVerified && !user.email.isEmpty()},
                     {"phone_verified", user.phoneVerified && !user.phone.isEmpty()},
                     {"is_member", member}};
    if (!user.email.isEmpty())
        json.insert("email", user.email);
    if (!user.phone.isEmpty())
        json.insert("phone", user.phone);
    if (!user.avatar.isEmpty())
        json.insert("avatar", user.avatar);
    if (member)
        json.insert("member_expire_at", Replies::isoTime(user.memberEnd));
    return json;
}

QJsonObject AccountApi::membershipStatusJson(const UserRecord& user) const {
    const qint64 now = m_server.now();
    const bool active = m_server.isMember(user);
    QJsonObject json{{"is_active", active}, {"is_member", active}, {"auto_renew", active && user.autoRenew}};
    if (active) {
        json.insert("status", "active");
        json.insert("type", user.membershipType);
        json.insert("membership_type", user.membershipType);
        json.insert("start_date", Replies::isoTime(user.memberStart));
        json.insert("end_date", Replies::isoTime(user.memberEnd));
        // Milliseconds here, while memberEnd itself is in seconds.
        json.insert("expires_at", user.memberEnd * 1000);
        // Rounds up to whole days: 1 second left gives 86400 / 86400 = 1, and 86401 seconds left
        // give 172800 / 86400 = 2.
        json.insert("remaining_days", int((user.memberEnd - now + 86399) / 86400));
    } else {
        // A memberEnd above zero on an inactive user means a membership that has ended; otherwise
        // there is no end date to report.
        json.insert("status", user.memberEnd > 0 ? "expired" : "inactive");
    }
    return json;
}

// Looks without using the captcha up. An unknown or spent id gives an empty string, because
// value() falls back to a default Captcha.
QString AccountApi::captchaAnswer(const QString& captchaId) const {
    return m_captchas.value(captchaId).answer;
}

HttpReply AccountApi::login(RouteContext& c) {
    const QString username = c.json.value("username").toString().trimmed();
    const QString password = c.json.value("password").toString();
    if (username.isEmpty() || password.isEmpty())
        return Replies::failure(1003);
    UserRecord* user = m_server.data.userByName(username);
    if (!user)
        return Replies::failure(3001);
    // A malformed hash gets the same reply as a wrong one, and the format test spares the hashing.
    if (!md5Pattern().match(password).hasMatch() || !passwordMatches(*user, password))
        return Replies::failure(3003);

    // Devices are recorded only after the password has been accepted. A request without a
    // device_id still signs in, but it is neither remembered nor reported as a new device.
    const QString deviceId = c.json.value("device_id").toString();
    const bool newDevice = !deviceId.isEmpty() && !user->deviceIds.contains(deviceId);
    if (newDevice)
        user->deviceIds.append(deviceId);
    const TokenPair tokens = m_server.issueTokens(*user);
    const qint64 expiresAt = m_server.now() + m_server.options.tokenLifetime;
    // The device's id comes from a digest of the client's device_id, so the same device gets the
    // same id at every sign-in.
    return Replies::success(
        QJsonObject{{"access_token", tokens.accessToken},
                    {"refresh_token", tokens.refreshToken},
                    {"token_type", "Bearer"},
                    {"expires_at", Replies::isoTime(expiresAt)},
                    {"user", userJson(*user)},
                    {"device", QJsonObject{{"id", QStringLiteral("dev-") +
                                                      ServerData::md5Hex(deviceId.toUtf8()).left(12)},
                                           {"device_name", c.json.value("device_name").toString()},
                                           {"device_id", deviceId},
                                           {"device_type", c.json.value("device_type").toString()},
                                           {"is_new_device", newDevice}}}},
        QStringLiteral("登录成功"));
}

// Creates the account but issues no tokens, so the client has to sign in afterwards. The cheap
// format checks come before the search for a user of the same name.
HttpReply AccountApi::registerUser(RouteContext& c) {
    const QString username = c.json.value("username").toString().trimmed();
    const QString password = c.json.value("password").toString();
    if (username.isEmpty() || password.isEmpty())
        return Replies::failure(1003);
    if (!usernamePattern().match(username).hasMatch())
        return Replies::failure(1001, QStringLiteral("用户名需为6-16位字母或数字"));
    if (!md5Pattern().match(password).hasMatch())
        return Replies::failure(1002, QStringLiteral("密码格式错误"));
    if (m_server.data.userByName(username))
        return Replies::failure(3002);
    UserRecord user;
    user.id = QStringLiteral("u-") + ServerData::randomHex(8);
    user.username = username;
    // Each account gets its own random salt, so equal passwords do not lead to equal stored
    // hashes.
    user.salt = ServerData::randomHex(16);
    user.passwordHash = ServerData::hashPassword(password.toLower(), user.salt);
    user.createdAt = m_server.now();
    m_server.data.users.append(user);
    return Replies::success(
        QJsonObject{{"user", QJsonObject{{"id", user.id},
                                         {"username", user.username},
                                         {"email", ""},
                                         {"status", "active"},
                                         {"created_at", Replies::isoTime(user.createdAt)}}},
                    {"message", "注册成功"}},
        QStringLiteral("注册成功"));
}

// The refresh token travels in the Authorization header, not in the JSON body. The route is
// public, so the request can be answered without a valid access token.
HttpReply AccountApi::refresh(RouteContext& c) {
    const QByteArray header = c.request.header("Authorization");
    if (!header.startsWith("Bearer ") || header.size() <= 7)
        return Replies::failure(2001);
    // Skips the 7 characters of "Bearer ". The table is keyed by the token's hash, so the
    // presented token has to be hashed before the lookup.
    const QString hash = ServerData::tokenHash(QString::fromLatin1(header.mid(7).trimmed()));
    const auto it = m_server.data.refreshTokens.constFind(hash);
    if (it == m_server.data.refreshTokens.constEnd())
        return Replies::failure(2003);
    // This expiry is kept in milliseconds, hence the comparison with a millisecond clock.
    if (it->expiresAtMs <= QDateTime::currentMSecsSinceEpoch()) {
        m_server.data.refreshTokens.erase(it);
        return Replies::failure(2002);
    }
    // The user is looked up first because erase invalidates the iterator. The token is spent even
    // when its user no longer exists.
    UserRecord* user = m_server.data.userById(it->userId);
    m_server.data.refreshTokens.erase(it);
    if (!user)
        return Replies::failure(2003);
    // Rotation: the presented refresh token is spent; a new pair replaces it.
    const TokenPair tokens = m_server.issueTokens(*user);
    return Replies::success(
        QJsonObject{{"access_token", tokens.accessToken},
                    {"refresh_token", tokens.refreshToken},
                    {"token_type", "Bearer"},
                    {"expires_at", Replies::isoTime(m_server.now() + m_server.options.tokenLifetime)}});
}

HttpReply AccountApi::captcha(RouteContext&) {
    const qint64 now = m_server.now();
    // Expired captchas are dropped on each request, so those never answered do not pile up. erase
    // returns the next entry, which keeps the iterator valid.
    for (auto it = m_captchas.begin(); it != m_captchas.end();)
        it = it->expiresAt <= now ? m_captchas.erase(it) : std::next(it);
    QString answer;
    // Built as text, so leading zeros survive: an answer such as 0427 keeps its four digits.
    for (int i = 0; i < 4; ++i)
        answer += QChar(u'0' + QRandomGenerator::global()->bounded(10));
    const QString id = QStringLiteral("cap-") + ServerData::randomHex(12);
    m_captchas.insert(id, Captcha{answer, now + kCaptchaLifetime});
    // Every other reply carries the data-URL prefix and the camel-case expiry key, as older servers did.
    const bool legacyShape = (m_captchaCount++ % 2) == 1;
    QString image = QString::fromLatin1(CaptchaImage::png(answer).toBase64());
    if (legacyShape)
        image.prepend(QStringLiteral("data:image/png;base64,"));
    QJsonObject data{{"captcha_id", id}, {"image", image}, {"expire_seconds", kCaptchaLifetime}};
    // The first reply uses expire_at, the second expireAt with the prefixed image, and so on in
    // turn.
    data.insert(legacyShape ? "expireAt" : "expire_at", Replies::isoTime(now + kCaptchaLifetime));
    return Replies::success(data);
}

int AccountApi::checkCaptcha(const QString& id, const QString& answer) {
    const auto it = m_captchas.constFind(id);
    if (id.isEmpty() || it == m_captchas.constEnd())
        return 4301;
    // Decided before the erase below, which invalidates the iterator. A wrong, empty or late
    // answer also costs the captcha, so each image allows a single try and the client must fetch
    // another.
    const bool ok = it->expiresAt > m_server.now() && !answer.isEmpty() &&
                    it->answer.compare(answer.trimmed(), Qt::CaseInsensitive) == 0;
    m_captchas.erase(it);
    return ok ? 0 : 4301;
}

// Returns 0 when a code may be sent, otherwise the error code for the reply. It only reads the log
// of sends; sendCode adds the entry once a code really goes out, so refused requests do not count
// towards a limit.
int AccountApi::rateLimit(const QString& target, const QString& requester, bool phone) {
    const qint64 now = m_server.now();
    // Keeps one day of sends. The daily phone count below has no time test of its own and depends
    // on this step.
    m_sent.erase(
        std::remove_if(m_sent.begin(), m_sent.end(), [now](const Sent& s) { return s.at <= now - 86400; }),
        m_sent.end());
    auto count = [&](auto predicate) { return std::count_if(m_sent.cbegin(), m_sent.cend(), predicate); };
    // With a send at 1000, a request at 1059 is refused because 1000 > 999, and one at 1060
    // passes.
    if (count([&](const Sent& s) { return s.target == target && s.at > now - kResendInterval; }) > 0)
        return 4201;
    // Counts across all targets, so changing the address does not help: after ten sends within a
    // minute the eleventh is refused.
    if (count([&](const Sent& s) { return s.requester == requester && s.at > now - 60; }) >=
        kRequesterPerMinute)
        return 4302;
    if (phone) {
        // These two limits apply to phone numbers only. The daily one is tested first, so it is
        // the one reported when both are reached.
        if (count([&](const Sent& s) { return s.target == target; }) >= kPhonePerDay)
            return 4304;
        if (count([&](const Sent& s) { return s.target == target && s.at > now - 3600; }) >= kPhonePerHour)
            return 4303;
    }
    return 0;
}

// Requests and stored records may carry the number with or without +86. Both sides are reduced to
// the bare form before comparison; other prefixes stay and fail phonePattern.
QString AccountApi::normalisePhone(const QString& phone) {
    QString number = phone.trimmed();
    if (number.startsWith(QLatin1String("+86")))
        number = number.mid(3);
    return number;
}

// Checks run in a fixed order: target and format, captcha, owner of the target, rate limit. A
// badly written address therefore does not cost the captcha, but a request refused for its owner
// or its rate does, and the client needs a new image to try again.
HttpReply AccountApi::sendCode(RouteContext& c, const QString& purpose) {
    const bool reset = purpose == QLatin1String("reset_password");
    const QString email = c.json.value("email").toString().trimmed();
    const QString phone = normalisePhone(c.json.value("phone").toString());
    // A reset uses the phone only when no e-mail is given; resetPassword makes the same choice, so
    // both arrive at the same target.
    const bool byPhone =
        purpose == QLatin1String("bind_phone") || (reset && email.isEmpty() && !phone.isEmpty());
    const QString target = byPhone ? phone : email;
    if (target.isEmpty())
        return Replies::failure(1003, reset ? QStringLiteral("请提供邮箱或手机号") : QString());
    if (byPhone ? !phonePattern().match(target).hasMatch() : !emailPattern().match(target).hasMatch())
        return Replies::failure(1002,
                                byPhone ? QStringLiteral("手机号格式错误") : QStringLiteral("邮箱格式错误"));

    // The e-mail reset form shows no captcha; every other send is guarded by one.
    const QString captchaCode = c.json.value("captcha_code").toString();
    // A captcha code sent along with an e-mail reset is still checked, even though that form does
    // not require one.
    if (!reset || byPhone || !captchaCode.isEmpty()) {
        if (const int code = checkCaptcha(c.json.value("captcha_id").toString(), captchaCode))
            return Replies::failure(code);
    }

    // Stored phones are normalised as well, so a record saved with +86 is still found.
    UserRecord* owner = nullptr;
    for (UserRecord& u : m_server.data.users)
        if ((byPhone && normalisePhone(u.phone) == target) ||
            (!byPhone && !email.isEmpty() && u.email == target))
            owner = &u;
    QString userId;
    if (reset) {
        if (!owner)
            return Replies::failure(3001, byPhone ? QStringLiteral("该手机号未绑定账号")
                                                  : QStringLiteral("该邮箱未绑定账号"));
        userId = owner->id;
    } else {
        // Compares addresses, so c.user must point at the element inside m_server.data.users and
        // not at a copy. Asking for a code for one's own current contact is allowed.
        if (owner && owner != c.user)
            return Replies::failure(byPhone ? 4102 : 4103);
        userId = c.user->id;
    }

    // Signed-in requests are limited per user, the others per remote address.
    const QString requester = c.user ? c.user->id : c.request.remoteAddress.toString();
    if (const int limited = rateLimit(target, requester, byPhone))
        return Replies::failure(limited);

    // The upper bound is excluded, so codes run from 100000 to 999999 and always have six digits.
    const QString code = QString::number(QRandomGenerator::global()->bounded(100000, 1000000));
    // A new code replaces the earlier one for the same purpose and target. checkCode lets the
    // first matching entry decide, so a leftover would shadow the new code.
    m_codes.erase(std::remove_if(m_codes.begin(), m_codes.end(),
                                 [&](const Code& x) { return x.purpose == purpose && x.target == target; }),
                  m_codes.end());
    m_codes.append(Code{purpose, target, userId, code, m_server.now() + kCodeLifetime, 0});
    // Logged only now, after every check has passed; rateLimit counts these entries.
    m_sent.append(Sent{target, requester, m_server.now()});
    // The prefix is added for this list and the log line only; m_codes holds the bare number that
    // checkCode compares.
    m_server.sentCodes.append(SentCode{byPhone ? QStringLiteral("+86") + target : target, purpose, code});
    // Nothing is mailed: whoever runs the server reads the code here.
    qInfo().noquote() << QStringLiteral("[devserver] 验证码 %1 -> %2: %3")
                             .arg(purpose, byPhone ? QStringLiteral("+86") + target : target, code);
    return Replies::success(QJsonObject{{"expire_seconds", kCodeLifetime}}, QStringLiteral("验证码已发送"));
}

// An empty userId skips the owner test, which resetPassword needs because it has no signed-in
// user. A missing, expired or wrong code gives the same 4101, so the caller cannot tell them
// apart.
int AccountApi::checkCode(const QString& purpose, const QString& target, const QString& userId,
                          const QString& code) {
    for (int i = 0; i < m_codes.size(); ++i) {
        Code& entry = m_codes[i];
        if (entry.purpose != purpose || entry.target != target ||
            (!userId.isEmpty() && entry.userId != userId))
            continue;
        if (entry.expiresAt <= m_server.now()) {
            m_codes.removeAt(i);
            return 4101;
        }
        if (entry.code != code.trimmed()) {
            // The first four wrong guesses leave the code in place and the fifth removes it, after
            // which the right code fails too. removeAt invalidates entry, so nothing may use it
            // between the removal and the return.
            if (++entry.failedAttempts >= kCodeAttempts)
                m_codes.removeAt(i);
            return 4101;
        }
        m_codes.removeAt(i);
        return 0;
    }
    return 4101;
}

// The address is trimmed as in sendCode, otherwise the stored target would not match.
HttpReply AccountApi::bindEmail(RouteContext& c) {
    const QString email = c.json.value("email").toString().trimmed();
    const QString code = c.json.value("verify_code").toString();
    if (email.isEmpty() || code.isEmpty())
        return Replies::failure(1003);
    // Checked again here because another account may have bound the address since the code was
    // sent. It comes before checkCode so that a refusal does not use up the code.
    for (const UserRecord& u : m_server.data.users)
        if (u.email == email && u.id != c.user->id)
            return Replies::failure(4103);
    if (const int failed = checkCode(QStringLiteral("bind_email"), email, c.user->id, code))
        return Replies::failure(failed);
    c.user->email = email;
    c.user->emailVerified = true;
    return Replies::success(userJson(*c.user), QStringLiteral("邮箱绑定成功"));
}

// Follows the same steps as bindEmail, on the bare number.
HttpReply AccountApi::bindPhone(RouteContext& c) {
    const QString phone = normalisePhone(c.json.value("phone").toString());
    const QString code = c.json.value("verify_code").toString();
    if (phone.isEmpty() || code.isEmpty())
        return Replies::failure(1003);
    for (const UserRecord& u : m_server.data.users)
        if (normalisePhone(u.phone) == phone && u.id != c.user->id)
            return Replies::failure(4102);
    if (const int failed = checkCode(QStringLiteral("bind_phone"), phone, c.user->id, code))
        return Replies::failure(failed);
    // Saved without +86, whatever form the client sent.
    c.user->phone = phone;
    c.user->phoneVerified = true;
    return Replies::success(userJson(*c.user), QStringLiteral("手机号绑定成功"));
}

// Asks for the password again, in the hashed form used at sign-in, although the user already has a
// session. A wrong password is reported before a missing e-mail.
HttpReply AccountApi::unbindEmail(RouteContext& c) {
    const QString password = c.json.value("password").toString();
    if (password.isEmpty())
        return Replies::failure(1003);
    if (!passwordMatches(*c.user, password))
        return Replies::failure(3003);
    if (c.user->email.isEmpty())
        return Replies::failure(1001, QStringLiteral("尚未绑定邮箱"));
    // The address and its flag are cleared together, so an address bound later does not inherit
    // the verified mark.
    c.user->email.clear();
    c.user->emailVerified = false;
    return Replies::success(userJson(*c.user), QStringLiteral("邮箱已解绑"));
}

// Works without a session: the account is the one stored with the code when sendCode created it.
// If both contacts are given, the e-mail is used.
HttpReply AccountApi::resetPassword(RouteContext& c) {
    const QString code = c.json.value("code").toString();
    const QString newPassword = c.json.value("new_password").toString();
    const QString email = c.json.value("email").toString().trimmed();
    const QString phone = normalisePhone(c.json.value("phone").toString());
    if (code.isEmpty() || newPassword.isEmpty() || (email.isEmpty() && phone.isEmpty()))
        return Replies::failure(1003);
    if (!md5Pattern().match(newPassword).hasMatch())
        return Replies::failure(1002, QStringLiteral("密码格式错误"));
    const QString target = email.isEmpty() ? phone : email;
    // Read before checkCode, which removes the entry on success. The id is not acted on until the
    // code has been accepted.
    const QString userId = [&] {
        for (const Code& entry : std::as_const(m_codes))
            if (entry.purpose == QLatin1String("reset_password") && entry.target == target)
                return entry.userId;
        return QString();
    }();
    if (const int failed = checkCode(QStringLiteral("reset_password"), target, QString(), code))
        return Replies::failure(failed);
    // By now the code is spent, so if the account is gone the request cannot be repeated with it.
    UserRecord* user = m_server.data.userById(userId);
    if (!user)
        return Replies::failure(3001);
    // A fresh salt is drawn for each new password, so setting the same password again still
    // changes the stored hash.
    user->salt = ServerData::randomHex(16);
    user->passwordHash = ServerData::hashPassword(newPassword.toLower(), user->salt);
    // A new password ends every session of the account.
    for (auto it = m_server.data.sessions.begin(); it != m_server.data.sessions.end();) {
        if (it->userId == user->id) {
            // The refresh token has to go as well, or it could still be exchanged for a new pair.
            // Its hash is read from the session, so this comes before the erase.
            m_server.data.refreshTokens.remove(it->refreshHash);
            it = m_server.data.sessions.erase(it);
        } else {
            // Advances only when nothing was erased, since erase already returns the following
            // session.
            ++it;
        }
    }
    return Replies::success(QJsonValue::Null, QStringLiteral("密码重置成功"));
}

// Issues a token pair for one assistant after three checks in order: the assistant exists, it has
// not been taken down, and the user holds a usable licence for it.
HttpReply AccountApi::sdkToken(RouteContext& c) {
    const QString assistantId = c.json.value("assistant_id").toString();
    if (assistantId.isEmpty())
        return Replies::failure(1003);
    const AssistantRecord* assistant = m_server.data.assistant(assistantId);
    if (!assistant)
        return Replies::failure(4001);
    // A forced takedown refuses owners too, which is why it is tested before ownership. Other
    // offlineType values do not stop the request here.
    if (assistant->offlineType == QLatin1String("force"))
        return Replies::failure(2004, QStringLiteral("该辅助已被平台下架"));
    const OwnedAssistantRecord* owned = m_server.data.owned(c.user->id, assistantId);
    // A record that is no longer usable at this moment gets the same reply as no record at all.
    if (!owned || !owned->usable(m_server.now()))
        return Replies::failure(2004, QStringLiteral("您没有该辅助的使用权限"));
    const QString access = QStringLiteral("sdk_") + ServerData::randomHex(24);
    const QString refresh = QStringLiteral("sdkr_") + ServerData::randomHex(24);
    return Replies::success(
        QJsonObject{{"assistant_id", assistantId},
                    {"access_token", access},
                    {"refresh_token", refresh},
                    {"expires_at", Replies::isoTime(m_server.now() + m_server.options.tokenLifetime)}});
}

} // namespace tarnwick::devserver
