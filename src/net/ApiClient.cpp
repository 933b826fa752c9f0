/*
 * Sends HTTP requests as coroutines and keeps the access token fresh. A request passes the
 * interceptor chain in send(), then performWithRetries() and perform(), which puts it on the wire
 * and turns the answer into a reply or a transport error; that result runs back through the chain.
 * A token refresh takes the same send() path, and callers that need one at the same time share a
 * single run. Waits on replies and timers go through m_answers, so close() can end them, and the
 * coroutines hold a QPointer to the client to notice after a wait that it has gone.
 */
#include "net/ApiClient.h"

#include "core/AppLogger.h"
#include "core/LogSanitizer.h"
#include "net/ApiConstants.h"
#include "net/ErrorLoggerInterceptor.h"
#include "net/HttpsEnforcementInterceptor.h"
#include "net/ProxyPolicy.h"
#include "net/SessionInterceptor.h"

#include <QDateTime>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>

namespace tarnwick {

namespace {
// These two strings are the reasons carried by TokenExpiredEvent when a refresh ends the session.
const QString kRefreshFailed = QStringLiteral("refresh_failed");
const QString kNoRefreshToken = QStringLiteral("no_refresh_token");

// Items are decoded fully and then encoded again, so reserved characters inside a value cannot be
// taken for separators: the value "a+b&c" goes out as "a%2Bb%26c".
QString encodeQuery(const QUrlQuery& query) {
    QStringList pairs;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return pairs.join(QLatin1Char('&'));
}

// A quoted-string parameter of Content-Disposition; quotes and line breaks cannot end the header.
QString dispositionValue(QString text) {
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.replace(QLatin1Char('"'), QStringLiteral("%22"));
    return text;
}

// The result has no parent yet; the caller must give it an owner that lives until the body is
// sent, as perform() does with the reply.
QHttpMultiPart* buildMultipart(const QList<MultipartField>& fields) {
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const MultipartField& field : fields) {
        QHttpPart part;
        QString disposition = QStringLiteral("form-data; name=\"%1\"").arg(dispositionValue(field.name));
        // An absent file name leaves the parameter out, while a present but empty one still writes
        // filename="".
        if (field.fileName)
            disposition += QStringLiteral("; filename=\"%1\"").arg(dispositionValue(*field.fileName));
        part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
        if (!field.contentType.isEmpty())
            part.setHeader(QNetworkRequest::ContentTypeHeader, field.contentType);
        part.setBody(field.data);
        multipart->append(part);
    }
    return multipart;
}

// Sorts Qt's many error codes into the few kinds callers act on. perform() also relies on the
// ConnectionError group to recognise an answer that broke off after its headers, so moving a code
// in or out of that group changes which answers are accepted.
TransportErrorKind kindOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        return TransportErrorKind::Cancelled;
    case QNetworkReply::TimeoutError:
        return TransportErrorKind::ReceiveTimeout;
    case QNetworkReply::SslHandshakeFailedError:
        return TransportErrorKind::BadCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return TransportErrorKind::ConnectionError;
    default:
        return TransportErrorKind::Unknown;
    }
}

// Tracks which phase a request is in and arms the matching time-out: connect until the TLS session
// stands (or the request went out on a reused connection), send while the body goes out, receive
// until the reply is complete. Every sign of progress restarts the running phase's clock.
// Owned by the reply, so it never outlives the signals it listens to.
class PhaseTimer final : public QObject {
public:
    // `uploads`: the request has a body to send. Without one, the request is out as soon as the TLS
    // session stands, so waiting starts there.
    PhaseTimer(QNetworkReply* reply, const ApiTimings& timings, bool uploads)
        : QObject(reply)
        , m_timings(timings)
        , m_timer(new QTimer(this)) {
        m_timer->setSingleShot(true);
        // The phase is stored before abort(), because abort() finishes the reply and the resumed
        // perform() then asks expiredKind(). Without the stored phase, a time-out would look like
        // a cancellation.
        connect(m_timer, &QTimer::timeout, this, [this, reply] {
            m_expired = m_phase;
            reply->abort();
        });
        connect(reply, &QNetworkReply::encrypted, this,
                [this, uploads] { enter(uploads ? Phase::Send : Phase::Receive); });
        // With a total of 1000 bytes, 400 sent keeps the Send phase and restarts its clock, and
        // 1000 sent moves on to Receive. An unknown total (-1) stays in Send until another signal
        // shows that the request is out. A report of zero bytes sent is no progress and is
        // ignored.
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (sent > 0)
                enter(total > 0 && sent >= total ? Phase::Receive : Phase::Send);
        });
        connect(reply, &QNetworkReply::requestSent, this, [this] { enter(Phase::Receive); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { enter(Phase::Receive); });
        connect(reply, &QNetworkReply::downloadProgress, this, [this] { enter(Phase::Receive); });
        // Without this, the clock could still run out between the end of the reply and its
        // deletion.
        connect(reply, &QNetworkReply::finished, m_timer, &QTimer::stop);
        enter(Phase::Connect);
    }

    // Empty while no clock has run out, which lets perform() tell its own time-outs from
    // cancellations and network errors.
    std::optional<TransportErrorKind> expiredKind() const {
        if (!m_expired)
            return std::nullopt;
        switch (*m_expired) {
        case Phase::Connect:
            return TransportErrorKind::ConnectionTimeout;
        case Phase::Send:
            return TransportErrorKind::SendTimeout;
        case Phase::Receive:
            break;
        }
        return TransportErrorKind::ReceiveTimeout;
    }

private:
    // The order of the enumerators matters, since enter() compares them: an encrypted signal that
    // arrives after Receive has begun asks for Send and is ignored.
    enum class Phase { Connect, Send, Receive };

    // Phases only move forward (the reply's signals may arrive in either order); entering the
    // current phase again restarts its clock.
    void enter(Phase phase) {
        if (phase < m_phase)
            return;
        m_phase = phase;
        const qint64 ms = phase == Phase::Connect ? m_timings.connectTimeoutMs
                          : phase == Phase::Send  ? m_timings.sendTimeoutMs
                                                  : m_timings.receiveTimeoutMs;
        m_timer->start(static_cast<int>(ms));
    }

    ApiTimings m_timings;
    QTimer* m_timer;
    Phase m_phase = Phase::Connect;
    std::optional<Phase> m_expired;
};
} // namespace

ApiClient::ApiClient(EventBus& eventBus, TokenManager& tokenManager, ApiSettings settings, ApiTimings timings,
                     QObject* parent)
    : QObject(parent)
    , m_eventBus(eventBus)
    , m_tokenManager(tokenManager)
    , m_settings(std::move(settings))
    , m_timings(timings)
    , m_tls(m_settings, QStringLiteral("[HTTP]"))
    , m_network(new QNetworkAccessManager(this)) {
    ProxyPolicy::instance().applyTo(*m_network);
    // urlFor() joins base and path as plain text, so the base must be in its normalised form
    // before the first request is built.
    m_settings.baseUrl = ApiSettings::normalizeBaseUrl(m_settings.baseUrl);

    auto resolve = [this](const ApiRequest& request) { return urlFor(request.path, request.query); };
    // chain() picks these two by index, so they must stay the first two entries, in this order.
    m_interceptors.push_back(std::make_unique<HttpsEnforcementInterceptor>(resolve, true));
    m_interceptors.push_back(std::make_unique<ErrorLoggerInterceptor>(resolve));
    // The session interceptor is a QObject child of the client; the vector only borrows it.
    m_session = new SessionInterceptor(*this);
    // The status object gets the probe as a callback, so it can test the server without knowing
    // the client's other methods.
    m_status = new NetworkStatus(
        m_timings, [this] { return probeServer(); }, this);
}

ApiClient::~ApiClient() {
    // Too late to answer waiting requests: their callers may be gone already. Owners close() first.
    m_closing = true;
}

// The flag is set first, so that callers resumed further down find the client closed and perform()
// refuses what they send. The timers stop next, so no new refresh check starts while the waits are
// being ended.
void ApiClient::close() {
    m_closing = true;
    stopTokenRefreshTimer();
    m_status->stop();
    // The senders include the timers of pause(); those are not replies and are let go by
    // resumeAll() below.
    for (QObject* sender : m_answers.senders())
        if (auto* reply = qobject_cast<QNetworkReply*>(sender))
            reply->abort();
    // A request that a resumed caller sends meanwhile is refused before it waits.
    m_answers.resumeAll();
}

// The null test must come first, as m_closing can be read only while the client exists. A closing
// client counts as gone, so a resumed request ends as cancelled instead of going on.
bool ApiClient::isGone(const QPointer<ApiClient>& self) {
    return !self || self->m_closing;
}

// Takes ownership. The entry lands at index 2 or later and so runs after the session interceptor;
// requests already in send() keep the chain they started with.
void ApiClient::addInterceptor(std::unique_ptr<ApiInterceptor> interceptor) {
    m_interceptors.push_back(std::move(interceptor));
}

// A path may bring its own query, to which the given items are added: "/a?x=1" with y=2 ends in
// "?x=1&y=2".
QUrl ApiClient::urlFor(const QString& path, const QUrlQuery& query) const {
    QUrl url(m_settings.baseUrl + path, QUrl::TolerantMode);
    const QString extra = encodeQuery(query);
    if (!extra.isEmpty()) {
        const QString existing = url.query(QUrl::FullyEncoded);
        url.setQuery(existing.isEmpty() ? extra : existing + QLatin1Char('&') + extra, QUrl::TolerantMode);
    }
    return url;
}

// The session interceptor lives outside the vector, so it is placed here by hand: HTTPS
// enforcement, error logging, session, then the added ones in the order they were added. The
// pointers are borrowed from the client.
std::vector<ApiInterceptor*> ApiClient::chain() const {
    std::vector<ApiInterceptor*> links;
    links.push_back(m_interceptors.at(0).get());
    links.push_back(m_interceptors.at(1).get());
    links.push_back(m_session);
    for (std::size_t i = 2; i < m_interceptors.size(); ++i)
        links.push_back(m_interceptors.at(i).get());
    return links;
}

// Runs the request, response and error stages of the chain. Finish hands its result straight to
// the caller, past the remaining links and stages. Reject ends the current stage, and if its
// result is an error, the error stage still runs from the first link, so a link may get onError()
// for a request it never saw in onRequest().
QCoro::Task<TransportResult> ApiClient::send(ApiRequest request) {
    QPointer<ApiClient> self(this);
    const std::vector<ApiInterceptor*> links = chain();
    const TransportError gone{TransportErrorKind::Cancelled, QStringLiteral("the HTTP client was destroyed")};
    // The key is set once, ahead of the chain and the retries, so repeats of this request carry
    // the same one. A key supplied by the caller is kept.
    if (request.wantsIdempotencyKey() && !request.headers.contains(IdempotencyKeys::kHeader))
        request.headers.insert(IdempotencyKeys::kHeader,
                               m_idempotencyKeys.keyFor(request, QDateTime::currentMSecsSinceEpoch()));

    std::optional<TransportResult> outcome;
    for (ApiInterceptor* link : links) {
        InterceptorStep step = co_await link->onRequest(request);
        if (isGone(self))
            co_return gone;
        if (step.action == InterceptorStep::Action::Finish)
            co_return std::move(*step.result);
        if (step.action == InterceptorStep::Action::Reject) {
            outcome = std::move(step.result);
            break;
        }
        // A link that lets the request pass must hand one back, changed or not; the next link sees
        // that version.
        request = std::move(*step.request);
    }

    if (!outcome) {
        outcome = co_await performWithRetries(request);
        if (isGone(self))
            co_return gone;
        // Reached only after the request went through performWithRetries(); one that a link
        // finished or rejected earlier does not settle its key.
        if (request.wantsIdempotencyKey())
            m_idempotencyKeys.settle(request, *outcome);
        // A reply here can have any HTTP status: perform() reports 404 or 503 as a reply, not as a
        // transport error.
        if (outcome->isReply()) {
            for (ApiInterceptor* link : links) {
                InterceptorStep step = co_await link->onResponse(request, outcome->reply());
                if (isGone(self))
                    co_return gone;
                if (step.action == InterceptorStep::Action::Finish)
                    co_return std::move(*step.result);
                outcome = std::move(step.result);
                if (step.action == InterceptorStep::Action::Reject)
                    break;
            }
        }
    }

    if (outcome->isError()) {
        for (ApiInterceptor* link : links) {
            InterceptorStep step = co_await link->onError(request, outcome->error());
            if (isGone(self))
                co_return gone;
            outcome = std::move(step.result);
            // Next passes the error, possibly replaced, to the following link. A link that turned
            // the error into a reply has recovered the request, so the rest are not asked.
            if (step.action != InterceptorStep::Action::Next || outcome->isReply())
                break;
        }
    }
    co_return std::move(*outcome);
}

// Makes one exchange on the wire, without interceptors or retries, and reports failures as a
// TransportError value.
QCoro::Task<TransportResult> ApiClient::perform(ApiRequest request) {
    if (m_closing)
        co_return TransportError{TransportErrorKind::Cancelled, QStringLiteral("the HTTP client is closed")};
    // The connection made further down hears only of cancellations after it, so an earlier one has
    // to be looked up here.
    if (request.cancelToken && request.cancelToken->isCancelled())
        co_return TransportError{TransportErrorKind::Cancelled, QStringLiteral("cancelled before sending")};

    dropSuspectConnections();
    QNetworkRequest netRequest(urlFor(request.path, request.query));
    netRequest.setSslConfiguration(m_tls.configuration());
    // Redirects may only stay on the API origin, so the bearer token never follows one elsewhere.
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                            QNetworkRequest::SameOriginRedirectPolicy);
    netRequest.setRawHeader("Accept", "application/json");
    // For multipart bodies Qt writes the Content-Type itself, because it has to name the boundary.
    if (!request.isMultipart())
        netRequest.setRawHeader("Content-Type", "application/json");
    // The request's own headers come after the defaults, so they replace a default of the same
    // name.
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        netRequest.setRawHeader(it.key(), it.value());

    // A present but empty object is sent as "{}" and counts as an upload; an absent body gives no
    // bytes.
    const QByteArray body =
        request.body ? QJsonDocument(*request.body).toJson(QJsonDocument::Compact) : QByteArray();
    QNetworkReply* reply = nullptr;
    if (request.isMultipart()) {
        QHttpMultiPart* multipart = buildMultipart(request.multipart);
        reply = m_network->sendCustomRequest(netRequest, request.method, multipart);
        // Qt reads the parts while sending, so they must live as long as the reply; as its child
        // they are deleted with it.
        multipart->setParent(reply);
    } else if (request.method == "GET" && !request.body) {
        reply = m_network->get(netRequest);
    } else if (request.method == "HEAD") {
        reply = m_network->head(netRequest);
    } else {
        reply = m_network->sendCustomRequest(netRequest, request.method, body);
    }

    // The reply belongs to the network manager, a child of the client, so it can be destroyed
    // during the wait. The guard then turns null, and the function returns without touching the
    // reply or any member.
    QPointer<QNetworkReply> guard(reply);
    auto* phases = new PhaseTimer(reply, m_timings, request.isMultipart() || !body.isEmpty());
    if (request.cancelToken)
        connect(request.cancelToken.data(), &CancelToken::cancelled, reply, &QNetworkReply::abort);

    co_await m_answers.waitFor(reply, &QNetworkReply::finished, this);
    if (!guard)
        co_return TransportError{TransportErrorKind::Cancelled, QStringLiteral("the request was destroyed")};
    // The wait may have been resumed from inside the reply's own finished signal, so the reply
    // cannot be deleted on the spot. No co_await follows, so it and its PhaseTimer stay readable
    // to the end of this function.
    reply->deleteLater();

    const auto timedOut = phases->expiredKind();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A time-out needs its own test because it aborts the reply and so shows up as
    // OperationCanceledError. A refused connection sets the flag; a 404, or a cancellation by the
    // caller before any status arrived, does not.
    if (timedOut || (!status.isValid() && reply->error() != QNetworkReply::OperationCanceledError))
        m_connectionsSuspect = true;
    if (timedOut == TransportErrorKind::ConnectionTimeout) {
        if (auto viaProxy = ProxyPolicy::instance().proxyTimeout(
                reply->url(), QStringLiteral("connection timeout after %1").arg(reply->url().path())))
            co_return std::move(*viaProxy);
    }
    // Checked before the status, so a 200 whose body stalled is reported as a time-out and not
    // returned with half its body.
    if (timedOut)
        co_return TransportError{
            *timedOut,
            QStringLiteral("%1 after %2").arg(transportErrorKindName(*timedOut), reply->url().path())};

    // An answer whose connection broke off after its headers is not an answer: its body is a fragment.
    const bool cutOff = status.isValid() && kindOf(reply->error()) == TransportErrorKind::ConnectionError;
    if (status.isValid() && !cutOff) {
        // Names are lower-cased so that lookups such as "retry-after" match whatever spelling the
        // server used.
        QMap<QByteArray, QByteArray> headers;
        for (const auto& [name, value] : reply->rawHeaderPairs())
            headers.insert(name.toLower(), value);
        co_return HttpReply::fromBody(status.toInt(), reply->readAll(), std::move(headers));
    }
    // Qt's error texts may quote the URL; only its sanitised form may reach a log line.
    const QUrl url = reply->url();
    const QString sanitized = LogSanitizer::sanitizeUrl(url.toString(QUrl::FullyEncoded));
    QString message = reply->errorString();
    // The address may be quoted in decoded or percent-encoded form, so both are replaced.
    message.replace(url.toString(), sanitized);
    message.replace(url.toString(QUrl::FullyEncoded), sanitized);
    if (auto viaProxy = ProxyPolicy::instance().proxyFailure(*reply, message))
        co_return std::move(*viaProxy);
    co_return TransportError{kindOf(reply->error()), message};
}

namespace {
// Only these three are worth repeating as a passing overload; other statuses, 500 and 429 among
// them, go back to the caller at once.
bool isBusyStatus(int status) {
    return status == 502 || status == 503 || status == 504;
}
} // namespace

// The backoff doubles with each attempt: a base of 500 ms gives 500, 1000, 2000 for attempts 0, 1,
// 2. A Retry-After header takes its place, as seconds ("3" gives 3000 ms) or as a date, where a
// past date means no wait. The cap limits the header's value but not the backoff, and a header
// that is neither form, or a negative number, falls back to the backoff.
qint64 ApiClient::busyRetryWaitMs(int attempt, const HttpReply& reply) const {
    const qint64 backoff = m_timings.busyBackoffMs << attempt;
    const auto retryAfter = reply.header("retry-after");
    if (!retryAfter)
        return backoff;
    bool isNumber = false;
    const qint64 seconds = retryAfter->trimmed().toLongLong(&isNumber);
    qint64 askedMs = -1;
    if (isNumber && seconds >= 0) {
        askedMs = seconds * 1000;
    } else {
        const QDateTime when =
            QDateTime::fromString(QString::fromLatin1(retryAfter->trimmed()), Qt::RFC2822Date);
        if (when.isValid())
            askedMs = std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(when));
    }
    return askedMs < 0 ? backoff : std::min(askedMs, m_timings.retryAfterCapMs);
}

// Waits through m_answers and not on the timer alone, so that close() can end the pause early; the
// caller must therefore check isGone() afterwards.
QCoro::Task<void> ApiClient::pause(qint64 ms) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->start(static_cast<int>(ms));
    co_await m_answers.waitFor(timer, &QTimer::timeout, this);
    timer->deleteLater();
}

// Repeats a request only when the server answered busy and the request is repeatable; transport
// errors are returned at once. With busyRetries at 2, attempts 0 and 1 may be followed by another,
// and attempt 2 returns whatever came, which makes three sends at most.
QCoro::Task<TransportResult> ApiClient::performWithRetries(ApiRequest request) {
    QPointer<ApiClient> self(this);
    for (int attempt = 0;; ++attempt) {
        TransportResult result = co_await perform(request);
        if (isGone(self))
            co_return result;
        // Each attempt is reported, including busy ones that are about to be repeated.
        m_status->noteResult(result);
        if (!result.isReply() || !isBusyStatus(result.reply().status) || !request.isRepeatable() ||
            attempt >= m_timings.busyRetries)
            co_return result;
        const qint64 waitMs = busyRetryWaitMs(attempt, result.reply());
        AppLogger::warning(QStringLiteral("[HTTP] 服务器繁忙 (%1)，%2 ms 后重试: %3")
                               .arg(result.reply().status)
                               .arg(waitMs)
                               .arg(LogSanitizer::sanitizeUrl(urlFor(request.path).toString())));
        co_await pause(waitMs);
        if (isGone(self))
            co_return result;
    }
}

void ApiClient::dropSuspectConnections() {
    // A connection that failed half-way (a proxy that dropped the tunnel while it was being set up)
    // can stay wedged in Qt's connection cache and swallow every later request to the same host, so
    // the first request after a failure starts from fresh connections. Emptying the cache also ends
    // the requests on those connections without an answer, so it waits until none is on the wire.
    if (!m_connectionsSuspect)
        return;
    // Pauses between retries wait in the same list but hold no connection, so only replies count
    // as being on the wire.
    const QList<QObject*> waiting = m_answers.senders();
    if (std::any_of(waiting.cbegin(), waiting.cend(),
                    [](QObject* sender) { return qobject_cast<QNetworkReply*>(sender) != nullptr; }))
        return;
    m_network->clearConnectionCache();
    m_connectionsSuspect = false;
}

// Calls perform() directly, so a probe meets no interceptor, no retry and no noteResult(). Any
// reply means the server can be reached, whatever its status; HEAD keeps the answer free of a
// body.
QCoro::Task<bool> ApiClient::probeServer() {
    ApiRequest probe = ApiRequest::get(ApiConstants::kClientSystemConfig);
    probe.method = "HEAD";
    const TransportResult result = co_await perform(std::move(probe));
    co_return result.isReply();
}

// This and the wrappers below take their arguments by value, because a coroutine may outlive the
// caller's variables and needs copies in its own frame.
QCoro::Task<TransportResult> ApiClient::get(QString path, QUrlQuery query,
                                            QMap<QByteArray, QByteArray> headers) {
    ApiRequest request = ApiRequest::get(std::move(path), std::move(query));
    request.headers = std::move(headers);
    co_return co_await send(std::move(request));
}

QCoro::Task<TransportResult> ApiClient::post(QString path, std::optional<QJsonObject> body, QUrlQuery query,
                                             QMap<QByteArray, QByteArray> headers) {
    ApiRequest request = ApiRequest::post(std::move(path), std::move(body), std::move(query));
    request.headers = std::move(headers);
    co_return co_await send(std::move(request));
}

QCoro::Task<TransportResult> ApiClient::del(QString path, std::optional<QJsonObject> body, QUrlQuery query,
                                            QMap<QByteArray, QByteArray> headers) {
    ApiRequest request = ApiRequest::del(std::move(path), std::move(body), std::move(query));
    request.headers = std::move(headers);
    co_return co_await send(std::move(request));
}

QCoro::Task<TransportResult> ApiClient::postMultipart(QString path, QList<MultipartField> fields,
                                                      QMap<QByteArray, QByteArray> headers) {
    ApiRequest request = ApiRequest::postMultipart(std::move(path), std::move(fields));
    request.headers = std::move(headers);
    co_return co_await send(std::move(request));
}

// Checks once right away and then at every period. An earlier timer is stopped first, so calling
// this again restarts the period and does not leave two timers running.
void ApiClient::startTokenRefreshTimer() {
    if (m_closing)
        return;
    stopTokenRefreshTimer();
    m_refreshTimer = new QTimer(this);
    // The returned task is dropped, yet the check still runs to its end, since QCoro tasks start
    // when called and do not depend on the task object to finish.
    connect(m_refreshTimer, &QTimer::timeout, this, [this] { checkAndRefreshToken(); });
    m_refreshTimer->start(static_cast<int>(m_timings.refreshPeriodMs));
    checkAndRefreshToken();
}

void ApiClient::stopTokenRefreshTimer() {
    if (!m_refreshTimer)
        return;
    m_refreshTimer->stop();
    // Deletion is deferred because this may be called while the timer's own signal is being
    // handled.
    m_refreshTimer->deleteLater();
    m_refreshTimer = nullptr;
}

bool ApiClient::isTokenRefreshTimerActive() const {
    return m_refreshTimer && m_refreshTimer->isActive();
}

QCoro::Task<void> ApiClient::checkAndRefreshToken() {
    QPointer<ApiClient> self(this);
    const bool expired = co_await m_tokenManager.isTokenExpired();
    if (!self || !expired)
        co_return;
    co_await refreshTokenWithLock();
}

QCoro::Task<bool> ApiClient::refreshTokenWithLock() {
    // Every caller awaits the one refresh under way itself: its end resumes them all at once, closing
    // the client included, and no late answer of an earlier refresh can wake a wait for this one.
    std::shared_ptr<QCoro::Task<bool>> refresh = m_refresh;
    if (!refresh) {
        // runRefresh() starts at once and returns here at its first real wait, with m_refreshing
        // still true. If it has already finished, its own reset of m_refresh is past, and storing
        // the task now would hand its old outcome to later callers.
        refresh = std::make_shared<QCoro::Task<bool>>(runRefresh());
        // A refresh that ended without waiting (no refresh token) is nobody else's to share.
        if (m_refreshing)
            m_refresh = refresh;
    }
    // The local shared_ptr keeps the task alive, since runRefresh() resets m_refresh before it
    // ends.
    co_return co_await *refresh;
}

QCoro::Task<bool> ApiClient::runRefresh() {
    QPointer<ApiClient> self(this);
    m_refreshing = true;
    // Cleared at the start, so that it describes the latest refresh alone.
    m_refreshUnreachable.reset();
    const bool outcome = co_await doRefreshToken();
    if (!self)
        co_return false;
    // The shared state is cleared before the signal, so a listener that asks for another refresh
    // starts a new one instead of joining this finished run.
    m_refreshing = false;
    m_refresh.reset();
    emit refreshFinished(outcome);
    co_return outcome;
}

// Returns true once the new tokens are stored. False has two main meanings: with
// m_refreshUnreachable set, the server gave no verdict and the tokens stay; otherwise
// handleRefreshFailed() has cleared them and announced the end of the session. A client that went
// away meanwhile also gives false, without a verdict.
QCoro::Task<bool> ApiClient::doRefreshToken() {
    QPointer<ApiClient> self(this);
    const auto stored = co_await m_tokenManager.getRefreshToken();
    if (!self)
        co_return false;
    if (stored.isFailure()) {
        AppLogger::error(QStringLiteral("[Token] 刷新异常: %1").arg(stored.failure()->message()));
        co_await handleRefreshFailed(kRefreshFailed);
        co_return false;
    }
    if (!stored.value() || stored.value()->isEmpty()) {
        AppLogger::error(QStringLiteral("[Token] 刷新失败: 没有可用的 refresh token"));
        co_await handleRefreshFailed(kNoRefreshToken);
        co_return false;
    }

    ApiRequest request = ApiRequest::post(ApiConstants::kAuthRefresh);
    request.withHeader("Authorization", "Bearer " + stored.value()->toUtf8());
    const TransportResult result = co_await send(std::move(request));
    // A refresh cut short by closing the client decides nothing about the session.
    if (isGone(self))
        co_return false;

    if (result.isError()) {
        if (NetworkStatus::isNetworkError(result.error())) {
            // The server was not reachable (no connection, a time-out, a failing proxy): that says nothing
            // about the session, so it stays and the next request tries again.
            AppLogger::error(
                QStringLiteral("[Token] 刷新网络错误，不清除 Token: %1").arg(result.error().toString()));
            m_refreshUnreachable = result.error();
            co_return false;
        }
        AppLogger::error(QStringLiteral("[Token] 刷新异常: %1").arg(result.error().toString()));
        co_await handleRefreshFailed(kRefreshFailed);
        co_return false;
    }

    const HttpReply& reply = result.reply();
    const QJsonObject body = reply.object();
    const QJsonValue code = body.value(QStringLiteral("code"));
    // A plain 503 leaves the session alone, while a 5xx recognised as a session error falls
    // through to the test below, as does a 401.
    if (reply.status >= 500 && !SessionInterceptor::isSessionErrorReply(reply)) {
        // A failing server (or the gateway in front of it) has not judged the session either.
        AppLogger::error(QStringLiteral("[Token] 刷新时服务器异常，不清除 Token: HTTP %1").arg(reply.status));
        m_refreshUnreachable = TransportError{TransportErrorKind::BadResponse,
                                              QStringLiteral("refresh answered %1").arg(reply.status), reply};
        co_return false;
    }
    // Success needs status 200 and a JSON number 0 as code. A missing code, or the string "0",
    // counts as a refusal and ends the session.
    if (reply.status != 200 || !code.isDouble() || code.toDouble() != 0.0) {
        const QJsonValue message = body.value(QStringLiteral("message"));
        AppLogger::error(QStringLiteral("[Token] 刷新失败: %1 - %2")
                             .arg(reply.status)
                             .arg(message.isString() ? message.toString() : QStringLiteral("未知错误")));
        co_await handleRefreshFailed(kRefreshFailed);
        co_return false;
    }

    const QJsonObject data = body.value(QStringLiteral("data")).toObject();
    // A missing or malformed data object reads as empty, so it is caught by the same test as a
    // missing token.
    const QJsonValue accessToken = data.value(QStringLiteral("access_token"));
    if (!accessToken.isString() || accessToken.toString().isEmpty()) {
        AppLogger::error(QStringLiteral("[Token] 刷新异常: %1").arg(QStringLiteral("响应缺少 access_token")));
        co_await handleRefreshFailed(kRefreshFailed);
        co_return false;
    }
    // Arguments of awaited calls are named locals: temporaries inside a co_await expression are
    // mishandled by some compilers.
    const QString newAccessToken = accessToken.toString();
    std::optional<QString> newExpiry;
    if (const QJsonValue expiresAt = data.value(QStringLiteral("expires_at")); expiresAt.isString())
        newExpiry = expiresAt.toString();
    // The refresh token is stored only after the access token was, and only if the answer brought
    // a new one; otherwise the stored one stays in use. A failure of either step ends the session.
    auto saved = co_await m_tokenManager.updateAccessToken(newAccessToken, newExpiry);
    const QString newRefreshToken = data.value(QStringLiteral("refresh_token")).toString();
    if (saved.isSuccess() && !newRefreshToken.isEmpty())
        saved = co_await m_tokenManager.saveRefreshToken(newRefreshToken);
    if (!self)
        co_return false;
    if (saved.isFailure()) {
        AppLogger::error(QStringLiteral("[Token] 刷新异常: %1").arg(saved.failure()->message()));
        co_await handleRefreshFailed(kRefreshFailed);
        co_return false;
    }
    co_return true;
}

// The event goes out after the clearing has been tried, so listeners do not run ahead of it, and
// it goes out even when clearing failed.
QCoro::Task<void> ApiClient::handleRefreshFailed(QString reason) {
    QPointer<ApiClient> self(this);
    const auto cleared = co_await m_tokenManager.clearTokens();
    if (!self)
        co_return;
    if (cleared.isFailure())
        AppLogger::error(QStringLiteral("[Token] 清除 Token 失败"), cleared.failure()->message());
    m_eventBus.emitEvent(TokenExpiredEvent(reason));
}

} // namespace tarnwick
