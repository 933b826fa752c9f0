/*
 * Keeps a remembered sign-in in two places: the choices in `Preferences`, the name, password and
 * expiry in `SecureDataService`. Saving writes the encrypted values first and the flags last;
 * clearing goes the other way round. The getters look at neither the flags nor the expiry, so a
 * caller has to combine them with `areCredentialsValid` and the flag queries.
 */
#include "net/CredentialManager.h"

namespace tarnwick {

namespace {
const QString kUsername = QStringLiteral("remembered_username");
const QString kPassword = QStringLiteral("remembered_password");
const QString kExpires = QStringLiteral("remember_me_expires");
const QString kRememberMe = QStringLiteral("cred_remember_me");
const QString kAutoLogin = QStringLiteral("cred_auto_login");
// These keys are only removed here, not read or written.
const QStringList kLegacyKeys = {QStringLiteral("cred_username"), QStringLiteral("cred_password"),
                                 QStringLiteral("cred_expires_at")};
} // namespace

CredentialManager::CredentialManager(SecureDataService& storage, Preferences& preferences, const Clock& clock)
    : m_storage(storage)
    , m_preferences(preferences)
    , m_clock(clock) {}

QCoro::Task<VoidResult> CredentialManager::saveCredentials(QString username, QString password,
                                                           bool rememberMe, bool autoLogin) {
    // Declining to be remembered also wipes what an earlier sign-in stored, and `autoLogin` is
    // then ignored.
    if (!rememberMe)
        co_return co_await clearCredentials();
    // Local time without a zone suffix, like the token expiry written by this client.
    const QString expires =
        m_clock.now().toLocalTime().addSecs(kRememberSeconds).toString(Qt::ISODateWithMs).left(23);
    // Each failed write returns at once, so the flags further down are set only after all three
    // values were stored.
    if (auto r = co_await m_storage.write(kUsername, username); r.isFailure())
        co_return r;
    if (auto r = co_await m_storage.write(kPassword, password); r.isFailure())
        co_return r;
    if (auto r = co_await m_storage.write(kExpires, expires); r.isFailure())
        co_return r;
    m_preferences.setBool(kRememberMe, true);
    m_preferences.setBool(kAutoLogin, autoLogin);
    co_return VoidResult();
}

QCoro::Task<VoidResult> CredentialManager::clearCredentials() {
    // Flags first: even when the encrypted storage fails, nothing will be offered or signed in with.
    m_preferences.remove(kRememberMe);
    m_preferences.remove(kAutoLogin);
    removeLegacyPreferenceKeys();
    if (auto r = co_await m_storage.remove(kUsername); r.isFailure())
        co_return r;
    if (auto r = co_await m_storage.remove(kPassword); r.isFailure())
        co_return r;
    co_return co_await m_storage.remove(kExpires);
}

// A coroutine in form only: it waits for nothing and does not touch the encrypted storage.
QCoro::Task<VoidResult> CredentialManager::clearAutoLogin() {
    m_preferences.setBool(kAutoLogin, false);
    co_return VoidResult();
}

// A flag that was never set, or was removed by clearing, reads as false.
bool CredentialManager::isRememberMeEnabled() const {
    return m_preferences.getBool(kRememberMe).value_or(false);
}

bool CredentialManager::isAutoLoginEnabled() const {
    return m_preferences.getBool(kAutoLogin).value_or(false);
}

// A failed read is a failure, whereas a name that was not stored is a success holding an empty
// optional.
QCoro::Task<Result<std::optional<QString>>> CredentialManager::getSavedUsername() {
    co_return co_await m_storage.read(kUsername);
}

QCoro::Task<Result<std::optional<QString>>> CredentialManager::getSavedPassword() {
    co_return co_await m_storage.read(kPassword);
}

QCoro::Task<bool> CredentialManager::areCredentialsValid() {
    const auto stored = co_await m_storage.read(kExpires);
    if (stored.isFailure() || !stored.value())
        co_return false;
    // Text without a zone suffix is parsed as local time, which matches how `saveCredentials`
    // writes it: 23 characters, down to the milliseconds.
    const QDateTime expires = QDateTime::fromString(*stored.value(), Qt::ISODateWithMs);
    if (!expires.isValid())
        co_return false;
    // The expiry moment itself no longer counts: with an expiry of 1000 ms, 999 is valid and 1000
    // is not.
    co_return m_clock.nowMs() < expires.toMSecsSinceEpoch();
}

void CredentialManager::removeLegacyPreferenceKeys() {
    for (const QString& key : kLegacyKeys)
        m_preferences.remove(key);
}

} // namespace tarnwick
