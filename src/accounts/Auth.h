#pragma once

#include "accounts/AuthRepository.h"
#include "accounts/AuthState.h"
#include "accounts/LoginUseCase.h"
#include "accounts/LogoutUseCase.h"
#include "accounts/RegisterUseCase.h"
#include "accounts/SessionListeners.h"
#include "core/EventBus.h"
#include "net/ApiClient.h"

#include <QObject>
#include <QPointer>

namespace tarnwick {

// The session state holder: whether somebody is signed in, who, and what went wrong at the last
// attempt. Restores the stored session when created, runs the HTTP client's proactive token refresh
// while signed in, tells the user-specific parts of the client who is active (SessionListeners), and
// turns a TokenExpiredEvent into the signed-out state.
class Auth : public QObject {
    Q_OBJECT
public:
    // `apiClient` and `listeners` may be null (nothing to start or tell).
    Auth(AuthRepository& repository, EventBus& eventBus, ApiClient* apiClient,
         SessionListeners* listeners = nullptr, QObject* parent = nullptr);
    ~Auth() override;

    const AuthState& state() const { return m_state; }
    // Binds the user-specific parts once they exist; null unbinds.
    void setListeners(SessionListeners* listeners);

    QCoro::Task<bool> login(QString username, QString password, bool autoLogin, QString deviceId,
                            QString deviceName, QString deviceType, bool rememberMe);
    // Signs in with the remembered credentials; false without a request when there are none.
    QCoro::Task<bool> autoLogin(QString deviceId, QString deviceName, QString deviceType);
    QCoro::Task<bool> registerUser(QString username, QString password);
    QCoro::Task<> logout();
    // Replaces the signed-in user's record with a fresh one from the server (membership included).
    QCoro::Task<> refreshUserInfo();
    void clearError();

signals:
    void changed(const tarnwick::AuthState& state);
    // The start-up restore of the stored session has ended (found a user or not).
    void restoreFinished();

private:
    QCoro::Task<> loadStoredUser();
    void postLoginInit(const QString& userName);
    void handleTokenExpired(const TokenExpiredEvent& event);
    void setState(AuthState state);
    SessionListeners& listeners();

    AuthRepository& m_repository;
    EventBus& m_eventBus;
    QPointer<ApiClient> m_apiClient;
    SessionListeners* m_listeners;
    SessionListeners m_noListeners;
    LoginUseCase m_loginUseCase;
    RegisterUseCase m_registerUseCase;
    LogoutUseCase m_logoutUseCase;
    EventBus::ListenerId m_tokenExpiredListener = 0;
    AuthState m_state;
    // Orders user-record fetches: an answer started before one already applied is stale.
    quint64 m_userFetchesStarted = 0;
    quint64 m_userFetchApplied = 0;
};

} // namespace tarnwick
