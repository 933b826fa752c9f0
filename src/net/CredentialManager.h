#pragma once

#include "core/Clock.h"
#include "core/Result.h"
#include "platform/Preferences.h"
#include "platform/SecureDataService.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace tarnwick {

// The "记住密码" and "自动登录" choices (plain preferences) and the remembered user name and password
// (encrypted storage only), offered for seven days after the last sign-in that ticked "记住密码".
class CredentialManager {
public:
    static constexpr qint64 kRememberSeconds = 604800;

    CredentialManager(SecureDataService& storage, Preferences& preferences,
                      const Clock& clock = Clock::system());

    // rememberMe: stores name, password and expiry, then sets both flags. Otherwise forgets everything.
    QCoro::Task<VoidResult> saveCredentials(QString username, QString password, bool rememberMe,
                                            bool autoLogin);
    // Deletes the remembered values and removes both flags and the legacy plain-text keys.
    QCoro::Task<VoidResult> clearCredentials();
    // Only "cred_auto_login" becomes false; the remembered name and password stay.
    QCoro::Task<VoidResult> clearAutoLogin();

    bool isRememberMeEnabled() const;
    bool isAutoLoginEnabled() const;

    QCoro::Task<Result<std::optional<QString>>> getSavedUsername();
    QCoro::Task<Result<std::optional<QString>>> getSavedPassword();
    // True while now is before "remember_me_expires"; false when it is absent, unparsable or unreadable.
    QCoro::Task<bool> areCredentialsValid();

    // The plain-text keys of an earlier layout; removed whenever credentials are cleared (and at start).
    void removeLegacyPreferenceKeys();

private:
    SecureDataService& m_storage;
    Preferences& m_preferences;
    const Clock& m_clock;
};

} // namespace tarnwick
