#pragma once

#include "net/ApiSettings.h"
#include "net/TlsTrust.h"
#include "net/TransportError.h"

#include <QNetworkReply>
#include <QObject>
#include <QUrl>

class QNetworkAccessManager;

namespace tarnwick {

struct UpdateTimings {
    int connectTimeoutMs = 30'000;
    // Longest silence while the installer streams in.
    int receiveTimeoutMs = 900'000;
    // Pause between starting the installer and ending the client.
    int exitDelayMs = 500;
};

// The update subsystem's own HTTP client, separate from the API client: it sends no session token, lets
// only "https" requests leave, and trusts the API's extra certificate authority, if one is configured.
class UpdateHttpClient : public QObject {
    Q_OBJECT
public:
    explicit UpdateHttpClient(ApiSettings settings, UpdateTimings timings = {}, QObject* parent = nullptr);
    ~UpdateHttpClient() override;

    // A URL not beginning with "http" is a path below the API origin.
    QUrl resolve(const QString& urlOrPath) const;
    static bool isAllowed(const QUrl& url) { return url.scheme() == QLatin1String("https"); }

    // Starts a GET; the caller owns the reply. `transferTimeoutMs` is the longest silence allowed.
    QNetworkReply* get(const QUrl& url, int transferTimeoutMs);
    static TransportErrorKind errorKind(QNetworkReply::NetworkError error);

    const UpdateTimings& timings() const { return m_timings; }
    const ApiSettings& settings() const { return m_settings; }

private:
    ApiSettings m_settings;
    UpdateTimings m_timings;
    TlsTrust m_tls;
    QNetworkAccessManager* m_network;
};

} // namespace tarnwick
