#include "update/UpdateHttpClient.h"

#include "core/AppLogger.h"
#include "net/ProxyPolicy.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace tarnwick {

UpdateHttpClient::UpdateHttpClient(ApiSettings settings, UpdateTimings timings, UpdatePolicy policy,
                                   QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_timings(timings)
    , m_policy(policy)
    , m_tls(m_settings, QStringLiteral("[AppUpdater]"))
    , m_network(new QNetworkAccessManager(this)) {
    ProxyPolicy::instance().applyTo(*m_network);
}

UpdateHttpClient::~UpdateHttpClient() = default;

QUrl UpdateHttpClient::resolve(const QString& urlOrPath) const {
    if (urlOrPath.startsWith(QLatin1String("http")))
        return QUrl(urlOrPath);
    return QUrl(m_settings.baseUrl +
                (urlOrPath.startsWith(QLatin1Char('/')) ? urlOrPath : QLatin1Char('/') + urlOrPath));
}

void UpdateHttpClient::dropConnections() {
    m_network->clearConnectionCache();
}

QNetworkReply* UpdateHttpClient::get(const QUrl& url, int transferTimeoutMs) {
    QNetworkRequest request(url);
    request.setSslConfiguration(m_tls.configuration());
    request.setTransferTimeout(transferTimeoutMs);
    request.setRawHeader("Accept", "application/json, */*");
    // Redirects may only stay on HTTPS.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return m_network->get(request);
}

TransportErrorKind UpdateHttpClient::errorKind(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::TimeoutError:
        return TransportErrorKind::ReceiveTimeout;
    case QNetworkReply::OperationCanceledError:
        return TransportErrorKind::Cancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return TransportErrorKind::BadCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return TransportErrorKind::ConnectionError;
    default:
        return TransportErrorKind::Unknown;
    }
}

} // namespace tarnwick
