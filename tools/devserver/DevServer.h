#pragma once

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace tarnwick::devserver {

// How a DevServer is started. The defaults give a loopback server on a random free port with its state
// in memory, seeded from the JSON file shipped beside the tool and serving the demo assistant as every
// assistant's package.
struct DevServerOptions {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0; // 0 = a random free port
    QString dataDir;  // empty = a temporary folder; otherwise the CA and certificates are kept there
    QString seedFile = defaultSeedFile();
    bool testControls = false; // serves the /__test__/ endpoints
    // Keeps per-path request counts for requestCount() (a test control); the executable keeps them only
    // with --test-controls. Past `maxCountedPaths` paths, or for a path longer than
    // DevServer::kMaxCountedPathLength, a new path is not counted (paths already counted go on
    // counting), so no stream of requests can grow the server.
    bool countRequests = true;
    int maxCountedPaths = 1024;
    qint64 tokenLifetime = 7200;                  // seconds an access token stays valid
    qint64 refreshTokenLifetime = 30 * 24 * 3600; // seconds a refresh token stays valid
    QString packageFile = defaultPackageFile();   // served as every assistant's package
    int requestTimeoutMs = 30000;                 // a request must arrive whole within this time
    // The publisher's signing key; empty = "signing-key" in the data folder, created when missing.
    QString signingKeyFile;

    static QString defaultSeedFile();
    static QString defaultPackageFile();
};

// One injected misbehaviour for the next `count` requests to `path` (exact path, no query; an empty
// method matches every method). Exactly one of the effects is used, checked in this order: drop the
// connection, answer an HTTP status (with an envelope carrying 9001 as body), answer an envelope code
// (HTTP 200), or only delay the normal answer. A dropped connection breaks off after the headers (a
// connection closed before any answer would be re-sent silently by QNetworkAccessManager).
struct InjectedFault {
    QString method;
    QString path;
    int count = 1;
    bool dropConnection = false;
    int httpStatus = 0;
    int envelopeCode = 0;
    QString envelopeMessage;
    int delayMs = 0;
    // >= 0 with an HTTP status: the answer carries "Retry-After: <seconds>".
    int retryAfterSeconds = -1;
    // > 0: a file answer (package or installer) breaks off once this fraction of the whole file has
    // been sent, counted from the file's start (a Range request starting beyond it gets no body bytes).
    double cutAtFraction = 0;
    // A file answer to a Range request sends the whole file with 200, as a server that cannot resume.
    bool ignoreRange = false;
    // Not empty: the normal answer is sent with its envelope's "data" object merged with this one; a null
    // member removes the key (an answer that lacks or garbles a field).
    QJsonObject dataPatch;
};

// A verification code the server "sent" (it is logged, never mailed).
struct SentCode {
    QString target;  // e-mail address or phone number
    QString purpose; // "bind_email", "bind_phone" or "reset_password"
    QString code;
};

struct TokenPair {
    QString accessToken;
    QString refreshToken;
};

class DevServerImpl;

// The reference API server: a real HTTPS server with its own CA speaking every endpoint the client calls.
// Tests start it in-process on a random loopback port; the tarnwick-devserver executable wraps it.
class DevServer : public QObject {
    Q_OBJECT

public:
    static constexpr auto demoUsername = "demo2026";
    static constexpr auto demoPassword = "xingsuo123";

    explicit DevServer(DevServerOptions options = {}, QObject* parent = nullptr);
    ~DevServer() override;

    bool start(QString* error = nullptr);
    quint16 port() const;
    QUrl baseUrl() const;       // "https://127.0.0.1:<port>"
    QString caFilePath() const; // PEM of the server's own CA
    QString packageMd5() const; // MD5 (lower-case hex) of the served package file
    // The public key file of the signing key ("publisher-key.pub" beside the CA) and the key itself.
    QString publisherKeyFile() const;
    QString publisherKey() const;
    // The base64 signature of a file with the server's signing key (empty when it cannot be read).
    QString signFile(const QString& path) const;
    // Replaces the "signature" of every package and installer answer (an empty text leaves the key out);
    // nothing = each answer carries the signature of its own file.
    void setSignatureOverride(std::optional<QString> signature);
    // Serves this file as the installer of the published client update, with its own checksums and
    // signature, until the next setClientUpdate.
    bool setInstallerFile(const QString& path);

    // Test controls (also served under /__test__/ when options.testControls is set).
    void injectFault(InjectedFault fault);
    void failNextWithStatus(const QString& path, int httpStatus, int count = 1);
    void failNextWithCode(const QString& path, int envelopeCode, int count = 1);
    void delayNext(const QString& path, int delayMs, int count = 1);
    void dropNext(const QString& path, int count = 1);
    // The next `count` GET answers for `path` (a package or the installer) break off at this fraction of
    // the file.
    void cutNextDownload(const QString& path, double fraction, int count = 1);
    // The next `count` GET answers for `path` ignore their Range header.
    void ignoreNextRange(const QString& path, int count = 1);
    // The next `count` answers for `path` carry `patch` merged into their "data" (null removes a key).
    void patchNextData(const QString& path, const QJsonObject& patch, int count = 1);
    void clearFaults();

    void expireAllTokens();   // access tokens only; refresh tokens keep working
    void revokeAllSessions(); // access and refresh tokens
    bool markPaymentPaid(const QString& paymentId);
    bool markPaymentFailed(const QString& paymentId);
    bool setAssistantForcedOffline(const QString& assistantId, bool forced = true);
    // Publishes a new version; a negative versionCode means "previous code + 1". The package stays the
    // configured file unless packageFile is given.
    bool publishVersion(const QString& assistantId, const QString& version, int versionCode = -1,
                        const QString& packageFile = {});
    // The client update answer: an empty version means "no update available".
    void setClientUpdate(const QString& version, int versionCode, bool forceUpdate = false);

    QList<SentCode> sentCodes() const;
    QString lastCode(const QString& target) const;
    // Makes the membership service report an active membership ending at `memberEnd` (seconds) while
    // the account record ("/api/v1/auth/me") keeps saying the user is not a member.
    bool setStaleMemberRecord(const QString& username, qint64 memberEnd);
    QString captchaAnswer(const QString& captchaId) const;
    QJsonArray analyticsEvents() const; // every event received, in arrival order
    QJsonArray feedbackReports() const;
    // The bytes of an uploaded screenshot or support log, by the URL its upload answered with; empty when
    // there is no such file.
    QByteArray feedbackFile(const QString& url) const;

    // Requests counted per method and path (see DevServerOptions::countRequests).
    static constexpr int kMaxCountedPathLength = 2048;

    // Orders and payments of a user, by assistant ("" = every order); each as its number and amount in fen.
    struct OrderSummary {
        QString orderNo;
        QString assistantId;
        qint64 totalFen = 0;
        int payments = 0; // payments created for it
    };
    QList<OrderSummary> orders(const QString& username) const;

    int requestCount(const QString& method, const QString& path) const;
    void resetRequestCounts();
    // Body bytes of file answers sent for `path` (cut answers count up to the cut).
    qint64 fileBytesServed(const QString& path) const;

    // Signs a seeded user in without the HTTP round trip (test set-up).
    TokenPair issueTokens(const QString& username);

Q_SIGNALS:
    void requestHandled(const QString& method, const QString& path, int httpStatus);

private:
    std::unique_ptr<DevServerImpl> d;
};

} // namespace tarnwick::devserver
