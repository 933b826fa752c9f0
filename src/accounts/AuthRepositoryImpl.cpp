/*
 * Signs users in and out and keeps the session tokens, the stored user record and the remembered
 * credentials in line with the server. Login and registration both end in storeSession, which
 * saves the tokens before the user record because only a token failure makes the sign-in fail. The
 * user record is looked for in encrypted storage, then in the legacy preferences text, and then on
 * the server while a token is valid. Failures travel as returned values, and those of the local
 * stores are wrapped in a CacheFailure that names the step.
 */
#include "accounts/AuthRepositoryImpl.h"

#include "core/AppLogger.h"
#include "net/ApiConstants.h"
#include "platform/DeviceUtils.h"

namespace tarnwick {

namespace {
// With no failure present the text is empty, so a wrapped message simply ends after its colon.
QString messageOf(const std::optional<Failure>& failure) {
    return failure ? failure->message() : QString();
}

// The raw membership reply, read leniently when the typed status call gave nothing usable.
std::optional<UserModel> membershipFromRawReply(const TransportResult& result, const UserModel& user) {
    if (result.isError() || !result.reply().isJsonObject())
        return std::nullopt;
    const QJsonValue dataValue = result.reply().object().value(QStringLiteral("data"));
    if (!dataValue.isObject())
        return std::nullopt;
    const QJsonObject data = dataValue.toObject();
    const QJsonValue isActive = data.value(QStringLiteral("is_active"));
    // One of three signs is enough: is_active true, is_member true while is_active is absent, or
    // status "active". An is_active of false or null rules out is_member but not status, so
    // {"is_active": false, "status": "active"} still counts as a member.
    const bool active = isActive.toBool(false) ||
                        (isActive.isUndefined() && data.value(QStringLiteral("is_member")).toBool(false)) ||
                        data.value(QStringLiteral("status")).toString() == QLatin1String("active");
    if (!active)
        return std::nullopt;
    UserModel member = user;
    member.isMember = true;
    // The copied user may carry an older expiry. It is dropped first, so a missing or unreadable
    // end_date yields a member without an expiry and not one with a stale date.
    member.memberExpireAt.reset();
    const QDateTime end =
        QDateTime::fromString(data.value(QStringLiteral("end_date")).toString(), Qt::ISODateWithMs);
    if (end.isValid())
        member.memberExpireAt = end;
    return member;
}
} // namespace

AuthRepositoryImpl::AuthRepositoryImpl(AuthApiService& api, MembershipApiService& membershipApi,
                                       Preferences& preferences, SdkTokenStore& sdkTokenStore,
                                       SecureDataService& storage, TokenManager& tokenManager,
                                       const Clock& clock)
    : m_api(api)
    , m_membershipApi(membershipApi)
    , m_preferences(preferences)
    , m_sdkTokenStore(sdkTokenStore)
    , m_storage(storage)
    , m_tokenManager(tokenManager)
    , m_credentials(storage, preferences, clock) {}

// Empty fields are refused before a request goes out. The user is returned only once storeSession
// has succeeded, so a successful login implies saved tokens.
QCoro::Task<Result<UserModel>> AuthRepositoryImpl::login(QString username, QString password, QString deviceId,
                                                         QString deviceName, QString deviceType) {
    if (username.isEmpty() || password.isEmpty())
        co_return ValidationFailure(QStringLiteral("用户名和密码不能为空"));
    const auto reply = co_await m_api.login(username, password, deviceId, deviceName, deviceType);
    if (reply.isFailure())
        co_return *reply.failure();
    if (auto stored = co_await storeSession(reply.value()); stored.isFailure())
        co_return *stored.failure();
    co_return reply.value().user;
}

QCoro::Task<Result<UserModel>> AuthRepositoryImpl::registerUser(QString username, QString password) {
    if (username.isEmpty() || password.isEmpty())
        co_return ValidationFailure(QStringLiteral("用户名和密码不能为空"));
    // Only the failure of this reply matters. The session tokens come from the login request that
    // follows.
    const auto registered = co_await m_api.registerUser(username, password);
    if (registered.isFailure())
        co_return *registered.failure();
    // The account exists now; sign in with it at once. A failure here leaves the user signed out.
    const QMap<QString, QString> device = DeviceUtils(m_preferences).deviceInfo();
    // QMap::value gives an empty string for a key that is not in the map, so a missing device
    // detail does not stop the login.
    const auto reply = co_await m_api.login(username, password, device.value(QStringLiteral("device_id")),
                                            device.value(QStringLiteral("device_name")),
                                            device.value(QStringLiteral("device_type")));
    if (reply.isFailure())
        co_return *reply.failure();
    if (auto stored = co_await storeSession(reply.value()); stored.isFailure())
        co_return *stored.failure();
    co_return reply.value().user;
}

QCoro::Task<VoidResult> AuthRepositoryImpl::storeSession(LoginResponseData data) {
    // Without stored tokens the session would end at the first request: that is a failed sign-in.
    const auto tokens =
        co_await m_tokenManager.saveTokens(data.accessToken, data.expiresAt, data.refreshToken);
    if (tokens.isFailure()) {
        // Drops whatever a failed save may have left behind, so that a later start does not find
        // half a session. The caller gets the save failure whether or not the clearing works.
        co_await m_tokenManager.clearTokens();
        co_return CacheFailure(QStringLiteral("保存登录状态失败: %1").arg(messageOf(tokens.failure())));
    }
    // The user record is re-read from the server when missing; a failed write does not fail sign-in.
    co_await saveUserToLocal(data.user);
    co_return VoidResult();
}

QCoro::Task<VoidResult> AuthRepositoryImpl::logout() {
    // The server's answer does not matter: sign-out also completes offline.
    co_await m_api.logout();
    // All three clean-ups run before a result is looked at, so a failure in one does not keep the
    // others from running. Only one failure can be reported: tokens come first, then SDK tokens,
    // then the user record.
    const VoidResult tokens = co_await m_tokenManager.clearTokens();
    const VoidResult sdkTokens = co_await m_sdkTokenStore.clearAll();
    const VoidResult user = co_await clearUser();
    if (tokens.isFailure())
        co_return CacheFailure(QStringLiteral("清除登录状态失败: %1").arg(messageOf(tokens.failure())));
    if (sdkTokens.isFailure())
        co_return CacheFailure(QStringLiteral("清除 SDK token 失败: %1").arg(messageOf(sdkTokens.failure())));
    co_return user;
}

QCoro::Task<Result<UserModel>> AuthRepositoryImpl::fetchCurrentUser() {
    // Without a valid token the request is not sent, and the caller gets an AuthFailure instead of
    // a server error.
    if (!(co_await m_tokenManager.hasValidToken()))
        co_return AuthFailure(QStringLiteral("未登录或 Token 已过期"));
    const auto fetched = co_await m_api.getCurrentUser();
    if (fetched.isFailure())
        co_return *fetched.failure();
    UserModel user = fetched.value();
    // A record that already says member keeps its own expiry; the extra membership requests are
    // made only for the others.
    if (!user.isMember)
        user = co_await supplementMembershipStatus(user);
    // A sign-out while the record was on its way must not leave it stored.
    if (!(co_await m_tokenManager.hasValidToken()))
        co_return AuthFailure(QStringLiteral("未登录或 Token 已过期"));
    // The result is not passed on: the caller has its fresh record even when the local copy could
    // not be written.
    co_await saveUserToLocal(user);
    co_return user;
}

// Asks the typed status call first and then reads a raw reply. If neither shows a membership, or a
// std::exception is thrown on the way, the user comes back as given, so fetchCurrentUser can go on
// with it.
QCoro::Task<UserModel> AuthRepositoryImpl::supplementMembershipStatus(UserModel user) {
    try {
        const auto status = co_await m_membershipApi.getMembershipStatus();
        // A successful answer that says "not a member" also falls through to the raw request
        // below, not just a failed one.
        if (status.isSuccess() && status.value().isMember) {
            UserModel member = user;
            member.isMember = true;
            member.memberExpireAt.reset();
            // expiresAt counts milliseconds since the epoch, so 1000 means one second after it.
            // Without a value the membership has no expiry.
            if (status.value().expiresAt)
                member.memberExpireAt = QDateTime::fromMSecsSinceEpoch(*status.value().expiresAt);
            co_return member;
        }
        if (!m_api.hasClient())
            co_return user;
        const TransportResult raw = co_await m_api.client().get(ApiConstants::kMembershipStatus);
        if (auto member = membershipFromRawReply(raw, user))
            co_return *member;
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("[会员状态] 补充获取失败"), QString::fromUtf8(e.what()));
    }
    co_return user;
}

// Stored text that cannot be parsed is a failure and does not lead to a server request. A success
// with an empty optional means that no record was stored and either no token was valid or the
// fetch failed. Unlike fetchCurrentUser, this path does not look up the membership separately.
QCoro::Task<Result<std::optional<UserModel>>> AuthRepositoryImpl::getStoredUser() {
    const std::optional<QString> text = co_await migrateAndReadUserJson();
    if (text && !text->isEmpty()) {
        const auto user = UserModel::fromStoredText(*text);
        if (!user)
            co_return CacheFailure(QStringLiteral("读取用户信息失败: 用户信息格式错误"));
        co_return std::optional<UserModel>(*user);
    }
    if (co_await m_tokenManager.hasValidToken()) {
        const auto fetched = co_await m_api.getCurrentUser();
        if (fetched.isSuccess()) {
            co_await saveUserToLocal(fetched.value());
            co_return std::optional<UserModel>(fetched.value());
        }
    }
    co_return std::optional<UserModel>();
}

// Encrypted storage wins whenever it holds text. A failed read and an empty text both count as no
// record and lead on to the legacy copy.
QCoro::Task<std::optional<QString>> AuthRepositoryImpl::migrateAndReadUserJson() {
    const auto stored = co_await m_storage.read(kUserProfileKey);
    if (stored.isSuccess() && stored.value() && !stored.value()->isEmpty())
        co_return *stored.value();

    const QString legacy = m_preferences.getString(kLegacyUserKey).value_or(QString());
    if (legacy.isEmpty())
        co_return std::nullopt;

    const qint64 attempts = m_preferences.getInt(kMigrationAttemptsKey).value_or(0);
    // The counter starts at 0, so writes are tried at counts 0, 1 and 2. The third failure stores
    // 3, and from then on the legacy text is returned without another write.
    if (attempts < kMaxMigrationAttempts) {
        const auto written = co_await m_storage.write(kUserProfileKey, legacy);
        if (written.isSuccess()) {
            // The legacy copy goes only after the encrypted write has succeeded. Removing it
            // earlier would lose the record if the write failed.
            m_preferences.remove(kLegacyUserKey);
            m_preferences.remove(kMigrationAttemptsKey);
        } else {
            m_preferences.setInt(kMigrationAttemptsKey, attempts + 1);
            AppLogger::debug(
                QStringLiteral("[Story 4.4] user JSON 迁移失败 (attempt %1/3，保留 prefs 兜底): %2")
                    .arg(attempts + 1)
                    .arg(messageOf(written.failure())));
        }
    } else {
        AppLogger::debug(
            QStringLiteral(
                "[Story 4.4] user JSON 迁移已重试 %1 次失败，放弃迁移（保留 prefs 兜底，下次启动直接读 "
                "prefs）")
                .arg(attempts));
    }
    // The legacy text keeps the user signed in while the move keeps failing.
    co_return legacy;
}

// Replaces the whole stored record. storeSession, fetchCurrentUser and getStoredUser all carry on
// when this fails.
QCoro::Task<VoidResult> AuthRepositoryImpl::saveUserToLocal(UserModel user) {
    const auto written = co_await m_storage.write(kUserProfileKey, user.toStoredText());
    if (written.isFailure())
        co_return CacheFailure(QStringLiteral("保存用户信息失败: %1").arg(messageOf(written.failure())));
    co_return VoidResult();
}

QCoro::Task<VoidResult> AuthRepositoryImpl::clearUser() {
    // Both copies have to go. A legacy text left here would be found by migrateAndReadUserJson and
    // bring the signed-out user back.
    m_preferences.remove(kLegacyUserKey);
    const auto removed = co_await m_storage.remove(kUserProfileKey);
    if (removed.isFailure())
        co_return CacheFailure(QStringLiteral("清除用户信息失败: %1").arg(messageOf(removed.failure())));
    co_return VoidResult();
}

QCoro::Task<VoidResult> AuthRepositoryImpl::saveCredentials(Credentials credentials) {
    const auto saved = co_await m_credentials.saveCredentials(credentials.username, credentials.password,
                                                              credentials.rememberMe, credentials.autoLogin);
    if (saved.isFailure())
        co_return CacheFailure(QStringLiteral("保存凭据失败: %1").arg(messageOf(saved.failure())));
    co_return VoidResult();
}

QCoro::Task<std::optional<Credentials>> AuthRepositoryImpl::getSavedCredentials() {
    // Validity is checked before the secrets are read, so expired credentials are not loaded at
    // all.
    if (!(co_await m_credentials.areCredentialsValid()))
        co_return std::nullopt;
    const auto username = co_await m_credentials.getSavedUsername();
    const auto password = co_await m_credentials.getSavedPassword();
    // Failure is tested before value() is used. A read error and a missing entry both give none,
    // so a username is not offered without its password.
    if (username.isFailure() || password.isFailure() || !username.value() || !password.value())
        co_return std::nullopt;
    co_return Credentials{*username.value(), *password.value(), m_credentials.isRememberMeEnabled(),
                          m_credentials.isAutoLoginEnabled()};
}

QCoro::Task<VoidResult> AuthRepositoryImpl::clearAutoLogin() {
    const auto cleared = co_await m_credentials.clearAutoLogin();
    if (cleared.isFailure())
        co_return CacheFailure(QStringLiteral("清除自动登录标志失败: %1").arg(messageOf(cleared.failure())));
    co_return VoidResult();
}

QCoro::Task<VoidResult> AuthRepositoryImpl::sendResetCode(QString captchaCode, QString captchaId,
                                                          QString email, QString phone) {
    // The service's result goes back unchanged, and neither tokens nor stored records are touched.
    co_return co_await m_api.sendResetCode(captchaCode, captchaId, email, phone);
}

QCoro::Task<VoidResult> AuthRepositoryImpl::resetPassword(QString code, QString email, QString newPassword,
                                                          QString phone) {
    co_return co_await m_api.resetPassword(code, email, newPassword, phone);
}

} // namespace tarnwick
