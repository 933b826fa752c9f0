#pragma once

#include "core/EventBus.h"
#include "core/PendingAnswers.h"
#include "net/ApiInterceptor.h"
#include "net/ApiRequest.h"
#include "net/ApiSettings.h"
#include "net/ApiTimings.h"
#include "net/IdempotencyKeys.h"
#include "net/NetworkStatus.h"
#include "net/TlsTrust.h"
#include "net/TokenManager.h"
#include "net/TransportResult.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class SessionInterceptor;

// The one HTTP client through which every call to the application server passes. It fixes the base
// URL, the time-outs and the default headers, adds the bearer token, keeps the access token fresh (on a
// timer and when the server answers 2001–2003), re-sends a request once after a successful refresh and,
// when the session cannot be saved, clears the tokens and emits TokenExpiredEvent on the EventBus.
//
// Interceptor chain, in order: HTTPS enforcement, the error logger, the session interceptor.
// Every HTTP status is a completed request; only transport problems come back as TransportError.
class ApiClient : public QObject {
    Q_OBJECT
public:
    ApiClient(EventBus& eventBus, TokenManager& tokenManager, ApiSettings settings = {},
              ApiTimings timings = {}, QObject* parent = nullptr);
    ~ApiClient() override;

    // Ends every request still on the wire: its caller gets a Cancelled transport error at once, and
    // so does every request sent afterwards; the proactive refresh stops. Owners call it while the
    // objects that asked are still alive (on quit), so that no coroutine is left waiting for ever for an
    // answer that cannot come. The destructor cannot: by then those callers may be gone.
    void close();
    bool isClosed() const { return m_closing; }

    // The transport every API service uses. `send` runs the whole interceptor chain.
    ApiClient& transport() { return *this; }
    QCoro::Task<TransportResult> send(ApiRequest request);
    QCoro::Task<TransportResult> get(QString path, QUrlQuery query = {},
                                     QMap<QByteArray, QByteArray> headers = {});
    QCoro::Task<TransportResult> post(QString path, std::optional<QJsonObject> body = std::nullopt,
                                      QUrlQuery query = {}, QMap<QByteArray, QByteArray> headers = {});
    QCoro::Task<TransportResult> del(QString path, std::optional<QJsonObject> body = std::nullopt,
                                     QUrlQuery query = {}, QMap<QByteArray, QByteArray> headers = {});
    QCoro::Task<TransportResult> postMultipart(QString path, QList<MultipartField> fields,
                                               QMap<QByteArray, QByteArray> headers = {});

    // Appends an interceptor after the three built-in ones (for instance a diagnostics recorder).
    void addInterceptor(std::unique_ptr<ApiInterceptor> interceptor);

    // Proactive refresh: checks at once, then every `refreshPeriodMs`. Restarting replaces the timer.
    void startTokenRefreshTimer();
    void stopTokenRefreshTimer();
    bool isTokenRefreshTimerActive() const;

    // Single-flight refresh: every caller while one refresh is in flight shares its outcome; no second
    // refresh request is sent meanwhile.
    QCoro::Task<bool> refreshTokenWithLock();
    bool isRefreshing() const { return m_refreshing; }

    // Clears the stored tokens, then emits TokenExpiredEvent(reason).
    QCoro::Task<void> handleRefreshFailed(QString reason);

    // Scheme and host of the API, no trailing slash (also completes relative download URLs).
    QString baseUrl() const { return m_settings.baseUrl; }
    const ApiSettings& settings() const { return m_settings; }
    const ApiTimings& timings() const { return m_timings; }
    // The TLS configuration every request uses: the system CAs plus the configured extra CA.
    // base URL + path (+ query), as sent.
    QUrl urlFor(const QString& path, const QUrlQuery& query = {}) const;
    QNetworkAccessManager& network() { return *m_network; }
    // Whether the server can be reached, from the answers requests get.
    NetworkStatus& networkStatus() { return *m_status; }
    // Why the last refresh could not decide about the session (the server was unreachable or failing):
    // requests that waited for it end with this error, and the session stays.
    const std::optional<TransportError>& refreshUnreachable() const { return m_refreshUnreachable; }
    TokenManager& tokenManager() { return m_tokenManager; }
    EventBus& eventBus() { return m_eventBus; }

signals:
    // One refresh finished (the shared outcome of every waiter).
    void refreshFinished(bool outcome);

private:
    // Sends one request on the wire, with the time-outs; no interceptors.
    QCoro::Task<TransportResult> perform(ApiRequest request);
    // perform(), again after a 502/503/504 while the request may be repeated; every outcome tells the
    // network status.
    QCoro::Task<TransportResult> performWithRetries(ApiRequest request);
    // The pause before retry `attempt` (0-based) after `reply`.
    qint64 busyRetryWaitMs(int attempt, const HttpReply& reply) const;
    // Waits on a timer of the client; closing the client ends the wait at once.
    QCoro::Task<void> pause(qint64 ms);
    // Anything from the server, without session: true when it answered at all.
    QCoro::Task<bool> probeServer();
    // Forgets the cached connections after a transport failure, once no request uses them.
    void dropSuspectConnections();
    QCoro::Task<bool> runRefresh();
    QCoro::Task<bool> doRefreshToken();
    // HTTPS enforcement, error logger, session, then any added interceptors.
    std::vector<ApiInterceptor*> chain() const;
    QCoro::Task<void> checkAndRefreshToken();
    // The client was destroyed or closed while a coroutine of its own was waiting.
    static bool isGone(const QPointer<ApiClient>& self);

    EventBus& m_eventBus;
    TokenManager& m_tokenManager;
    ApiSettings m_settings;
    ApiTimings m_timings;
    TlsTrust m_tls;
    QNetworkAccessManager* m_network = nullptr;
    std::vector<std::unique_ptr<ApiInterceptor>> m_interceptors;
    SessionInterceptor* m_session = nullptr;
    bool m_refreshing = false;
    // The refresh under way, awaited by every caller that needs it.
    std::shared_ptr<QCoro::Task<bool>> m_refresh;
    bool m_closing = false;
    // Every request on the wire and the coroutine waiting for its answer.
    PendingAnswers m_answers;
    QTimer* m_refreshTimer = nullptr;
    NetworkStatus* m_status = nullptr;
    IdempotencyKeys m_idempotencyKeys;
    std::optional<TransportError> m_refreshUnreachable;
    // A request failed on the wire since the connections were last forgotten.
    bool m_connectionsSuspect = false;
};

} // namespace tarnwick
