/*
 * Runs sign-in, registration, sign-out and session restore as coroutines that await a use case or
 * the repository and publish the outcome through setState(). Restore, sign-in and registration end
 * in postLoginInit(), which starts the token refresh, informs the listeners and fetches a fresh
 * user record; logout() and handleTokenExpired() undo this. The object may be destroyed while a
 * coroutine is suspended, so each one holds a QPointer and checks it after an await before
 * touching members.
 */
#include "accounts/Auth.h"

#include "core/AppLogger.h"

namespace tarnwick {

Auth::Auth(AuthRepository& repository, EventBus& eventBus, ApiClient* apiClient, SessionListeners* listeners,
           QObject* parent)
    : QObject(parent)
    , m_repository(repository)
    , m_eventBus(eventBus)
    , m_apiClient(apiClient)
    , m_listeners(listeners)
    , m_loginUseCase(repository)
    , m_registerUseCase(repository)
    , m_logoutUseCase(repository) {
    m_tokenExpiredListener = m_eventBus.on<TokenExpiredEvent>(
        [this](const TokenExpiredEvent& event) { handleTokenExpired(event); });
    // The returned task is dropped; the coroutine continues on its own and reports its end through
    // restoreFinished().
    loadStoredUser();
}

Auth::~Auth() {
    // The callback captures a bare `this`, so it must not outlive the object. The bus is held by
    // reference and must still exist here.
    m_eventBus.off<TokenExpiredEvent>(m_tokenExpiredListener);
}

void Auth::setListeners(SessionListeners* listeners) {
    // Not owned: pass null before the bound object goes away.
    m_listeners = listeners;
}

// Falls back to the member m_noListeners, so callers need no null check.
SessionListeners& Auth::listeners() {
    return m_listeners ? *m_listeners : m_noListeners;
}

// Equal states emit nothing. The new state is stored before the signal, so a slot that calls
// state() sees it.
void Auth::setState(AuthState state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit changed(m_state);
}

void Auth::clearError() {
    setState(AuthState{m_state.status, m_state.user, std::nullopt});
}

QCoro::Task<> Auth::loadStoredUser() {
    QPointer<Auth> self(this);
    const auto stored = co_await m_repository.getStoredUser();
    if (!self)
        co_return;
    // A sign-in started meanwhile has the last word.
    if (stored.isSuccess() && stored.value() && m_state == AuthState{}) {
        setState(AuthState{AuthStatus::Authenticated, *stored.value(), std::nullopt});
        postLoginInit(stored.value()->username);
    }
    // Also reached when reading the store failed or a newer sign-in took over; the state is
    // settled by now.
    emit restoreFinished();
}

// Call only after setState(Authenticated): refreshUserInfo() discards an answer that arrives in
// another status.
void Auth::postLoginInit(const QString& userName) {
    if (m_apiClient)
        m_apiClient->startTokenRefreshTimer();
    listeners().setCurrentUser(userName);
    listeners().invalidateUserLists();
    refreshUserInfo();
}

// The strings are taken by value because the coroutine still needs them after the caller's
// arguments are gone.
QCoro::Task<bool> Auth::login(QString username, QString password, bool autoLogin, QString deviceId,
                              QString deviceName, QString deviceType, bool rememberMe) {
    QPointer<Auth> self(this);
    // The previous user stays in the state during loading and after a failure, so `user` alone
    // does not prove a session; check the status too.
    setState(AuthState{AuthStatus::Loading, m_state.user, std::nullopt});
    const auto result = co_await m_loginUseCase(username, password, deviceId, deviceName, deviceType);
    if (!self)
        co_return false;
    if (result.isFailure()) {
        setState(AuthState{AuthStatus::Guest, m_state.user, result.failure()->message()});
        co_return false;
    }
    const Credentials credentials{username, password, rememberMe, autoLogin};
    const auto saved = co_await m_repository.saveCredentials(credentials);
    if (!self)
        co_return false;
    // A failed save is only logged; the sign-in itself still counts.
    if (saved.isFailure())
        AppLogger::error(QStringLiteral("[登录] 保存凭据失败: %1").arg(saved.failure()->message()));
    setState(AuthState{AuthStatus::Authenticated, result.value(), std::nullopt});
    // The per-user folder and queue prefix follow the server's spelling of the user name.
    postLoginInit(result.value().username);
    co_return true;
}

QCoro::Task<bool> Auth::autoLogin(QString deviceId, QString deviceName, QString deviceType) {
    QPointer<Auth> self(this);
    const auto credentials = co_await m_repository.getSavedCredentials();
    if (!self || !credentials)
        co_return false;
    // login() saves the credentials again, so the stored flags are handed through to keep them
    // unchanged.
    co_return co_await login(credentials->username, credentials->password, credentials->autoLogin, deviceId,
                             deviceName, deviceType, credentials->rememberMe);
}

// Success signs the new user in at once, but saveCredentials() is not called here as it is in
// login().
QCoro::Task<bool> Auth::registerUser(QString username, QString password) {
    QPointer<Auth> self(this);
    setState(AuthState{AuthStatus::Loading, m_state.user, std::nullopt});
    const auto result = co_await m_registerUseCase(username, password);
    if (!self)
        co_return false;
    if (result.isFailure()) {
        setState(AuthState{AuthStatus::Guest, m_state.user, result.failure()->message()});
        co_return false;
    }
    setState(AuthState{AuthStatus::Authenticated, result.value(), std::nullopt});
    postLoginInit(result.value().username);
    co_return true;
}

QCoro::Task<> Auth::logout() {
    QPointer<Auth> self(this);
    // The timer and the running script are stopped before the first await, so neither carries on
    // while the sign-out is pending.
    if (m_apiClient)
        m_apiClient->stopTokenRefreshTimer();
    listeners().stopRunningScript();
    listeners().resetUserLists();
    const auto result = co_await m_logoutUseCase();
    if (!self)
        co_return;
    if (result.isSuccess()) {
        // The remembered user name and password stay for pre-filling; only automatic sign-in ends.
        co_await m_repository.clearAutoLogin();
        if (!self)
            co_return;
    } else {
        AppLogger::error(QStringLiteral("[登出] 本地清理失败: %1").arg(result.failure()->message()));
    }
    // Runs after a failed sign-out too: the error is logged, and the client still ends up signed
    // out.
    listeners().setCurrentUser(std::nullopt);
    setState(AuthState{});
}

QCoro::Task<> Auth::refreshUserInfo() {
    QPointer<Auth> self(this);
    const quint64 fetch = ++m_userFetchesStarted;
    const auto result = co_await m_repository.fetchCurrentUser();
    if (!self)
        co_return;
    // A failure leaves m_userFetchApplied alone, so an earlier fetch that is still pending can be
    // applied.
    if (result.isFailure()) {
        AppLogger::error(QStringLiteral("[刷新用户信息] 获取失败: %1").arg(result.failure()->message()));
        co_return;
    }
    // A sign-out (or another user's sign-in) meanwhile wins over the late answer, and an answer that
    // left the server before one already shown is older than what the page displays.
    if (fetch < m_userFetchApplied)
        co_return;
    if (m_state.status == AuthStatus::Authenticated && m_state.user &&
        m_state.user->id == result.value().id) {
        // Example: fetches 1 and 2 are under way and 2 answers first, so this becomes 2; when 1
        // arrives, 1 < 2 drops it. In the order 1, 2 both are applied.
        m_userFetchApplied = fetch;
        setState(AuthState{m_state.status, result.value(), m_state.errorMessage});
    }
}

// The status check makes repeated events harmless: the first resets the state, the next returns
// early. Unlike logout(), this awaits nothing and does not call the repository.
void Auth::handleTokenExpired(const TokenExpiredEvent& event) {
    AppLogger::debug(QStringLiteral("收到 Token 过期事件: %1").arg(event.reason));
    if (m_state.status != AuthStatus::Authenticated)
        return;
    if (m_apiClient)
        m_apiClient->stopTokenRefreshTimer();
    listeners().stopRunningScript();
    listeners().resetUserLists();
    listeners().setCurrentUser(std::nullopt);
    setState(AuthState{});
}

} // namespace tarnwick
