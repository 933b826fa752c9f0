#pragma once

#include "net/ApiSettings.h"
#include "net/ResumableDownload.h"
#include "net/TlsTrust.h"
#include "net/TransportError.h"

#include <QNetworkReply>
#include <QObject>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

namespace tarnwick {

struct UpdateTimings {
    int connectTimeoutMs = 30'000;
    // Longest silence while the installer streams in: the idle time-out of every download, so a stalled
    // installer ends in the dialog's error as soon as a stalled package does.
    int receiveTimeoutMs = ResumableDownloadTimings{}.receiveTimeoutMs;
    // Pause between starting the installer and ending the client.
    int exitDelayMs = 500;
    // Pauses before the installer download starts again after the link broke (one per new attempt).
    QList<int> downloadRetryWaitsMs{2'000, 4'000, 8'000, 16'000};
};

// How this build gets new versions of itself. A build installed by a system package manager (the CMake
// option TARNWICK_PACKAGED) leaves updating to that manager: its check may tell of a new version, but it
// never downloads or starts an installer.
enum class UpdateDelivery { SelfUpdate, PackageManager };

// What the update subsystem accepts from the network.
struct UpdatePolicy {
    UpdateDelivery delivery = buildDelivery();
    // The update-check answer is a small JSON document; a longer one is refused, not read into memory.
    qint64 maxCheckAnswerBytes = 1 << 20;
    // An installer may exceed the announced "file_size" by this much (it is then refused by its
    // checksum); with or without a size, no installer grows past the hard cap.
    qint64 installerSizeMarginBytes = 64 * 1024;
    qint64 maxInstallerBytes = qint64(512) << 20;

    static constexpr UpdateDelivery buildDelivery() {
#ifdef TARNWICK_PACKAGED_BUILD
        return UpdateDelivery::PackageManager;
#else
        return UpdateDelivery::SelfUpdate;
#endif
    }
    bool selfUpdates() const {
        return delivery == UpdateDelivery::SelfUpdate;
    }
    // The most bytes an installer announced with `fileSize` (absent or 0: unknown) may have.
    qint64 installerLimit(std::optional<qint64> fileSize) const {
        if (fileSize.value_or(0) > 0)
            return qMin(*fileSize + installerSizeMarginBytes, maxInstallerBytes);
        return maxInstallerBytes;
    }
};

// The update subsystem's own HTTP client, separate from the API client: it sends no session token, lets
// only "https" requests leave, and trusts the API's extra certificate authority, if one is configured.
class UpdateHttpClient : public QObject {
    Q_OBJECT
public:
    explicit UpdateHttpClient(ApiSettings settings, UpdateTimings timings = {}, UpdatePolicy policy = {},
                              QObject* parent = nullptr);
    ~UpdateHttpClient() override;

    // A URL not beginning with "http" is a path below the API origin.
    QUrl resolve(const QString& urlOrPath) const;
    static bool isAllowed(const QUrl& url) { return url.scheme() == QLatin1String("https"); }

    // Starts a GET; the caller owns the reply. `transferTimeoutMs` is the longest silence allowed.
    QNetworkReply* get(const QUrl& url, int transferTimeoutMs);
    static TransportErrorKind errorKind(QNetworkReply::NetworkError error);
    // Forgets the open connections: one a proxy dropped while it was being set up can stay wedged in
    // Qt's connection cache and hold every later request to the same host.
    void dropConnections();

    const UpdateTimings& timings() const { return m_timings; }
    const UpdatePolicy& policy() const { return m_policy; }
    const ApiSettings& settings() const { return m_settings; }

private:
    ApiSettings m_settings;
    UpdateTimings m_timings;
    UpdatePolicy m_policy;
    TlsTrust m_tls;
    QNetworkAccessManager* m_network;
};

} // namespace tarnwick
