#pragma once

#include "devserver/CertificateAuthority.h"
#include "devserver/DevServer.h"
#include "devserver/HttpExchange.h"
#include "devserver/HttpsListener.h"
#include "devserver/IdempotencyStore.h"
#include "devserver/ServerData.h"
#include "devserver/Signing.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace tarnwick::devserver {

class AccountApi;
class CatalogueApi;
class CommerceApi;
class ClientApi;
class TestControlApi;

// What a route handler gets: the request, the decoded path captures, the parsed JSON body and, on
// session routes, the signed-in user.
struct RouteContext {
    const HttpRequest& request;
    QStringList args;
    QJsonObject json;
    bool jsonIsObject = false;
    UserRecord* user = nullptr;
    QString accessHash;
};

enum class Access {
    Public,  // exempt from the session check
    Session, // needs a valid access token
};

using RouteHandler = std::function<HttpReply(RouteContext&)>;

struct DownloadTicket {
    QString userId;
    QString assistantId;
    QString packageFile;
    qint64 expiresAt = 0; // seconds
};

struct PackageInfo {
    QString md5;
    qint64 size = 0;
    QString signature; // base64 Ed25519ph signature with the server's signing key
};

// The server's shared core: routing, sessions, injected faults, persistence and the package files.
// The endpoint groups (AccountApi, CatalogueApi, ...) register their routes on it.
class DevServerImpl {
public:
    DevServerImpl(DevServer* owner, DevServerOptions options);
    ~DevServerImpl();

    bool start(QString* error);

    void addRoute(const QString& method, const QString& pattern, Access access, RouteHandler handler);
    void handle(const HttpRequest& request, QTcpSocket* socket);

    TokenPair issueTokens(UserRecord& user);
    void revokeSession(const QString& accessHash);
    void persist();

    qint64 now() const;
    QUrl baseUrl() const;
    QString absoluteUrl(const QString& path) const;
    QString storageDir() const;

    PackageInfo packageInfo(const QString& path);
    QString packageFileFor(const VersionRecord& version) const;
    QString issueDownloadTicket(const QString& userId, const AssistantRecord& assistant);
    std::optional<DownloadTicket> ticket(const QString& ticket);

    bool isMember(const UserRecord& user) const { return user.memberEnd > now(); }
    // Applies what a paid order grants: membership time, the assistant in the user's list.
    void applyPaidOrder(OrderRecord& order, const QString& paymentMethod, const QString& transactionId);
    bool settlePayment(PaymentRecord& payment, bool paid, const QString& failureReason = {});
    // Writes the installer file of the published client update (a small script standing in for it).
    bool prepareInstallerFile(QString* error);
    // Serves this file as the installer of the published update (until the next update is published).
    bool useInstallerFile(const QString& path);
    // Adds the "signature" key of a file answer: the file's own signature unless a test replaced it.
    void putSignature(QJsonObject& answer, const QString& signature) const;
    // Loads or creates the signing key and writes its public key file beside the CA.
    bool prepareSigningKey(QString* error);

    void countRequest(const QString& method, const QString& path);

    DevServer* owner;
    DevServerOptions options;
    ServerData data;
    CertificateAuthority ca;
    SigningKey signingKey;
    QString publisherKeyFile;
    // Set by tests: replaces every answer's signature; an empty text leaves the key out.
    std::optional<QString> signatureOverride;
    std::unique_ptr<QTemporaryDir> tempDir;
    QPointer<HttpsListener> listener;
    quint16 port = 0;

    QList<InjectedFault> faults;
    IdempotencyStore idempotency;
    QHash<QString, int> requestCounts;      // "METHOD path", bounded (maxCountedPaths)
    QHash<QString, qint64> fileBytesServed; // path -> body bytes of file answers
    QList<SentCode> sentCodes;
    QSet<QString> staleMemberRecords; // user ids whose account record hides their membership
    QHash<QString, DownloadTicket> tickets;
    QHash<QString, std::pair<qint64, PackageInfo>> packageCache; // path -> (mtime ms, info)
    QString installerFile;
    PackageInfo installerInfo;
    QString installerSha256;

    std::unique_ptr<AccountApi> accountApi;
    std::unique_ptr<CatalogueApi> catalogueApi;
    std::unique_ptr<CommerceApi> commerceApi;
    std::unique_ptr<ClientApi> clientApi;
    std::unique_ptr<TestControlApi> testControlApi;

private:
    struct Route {
        QString method;
        QRegularExpression pattern;
        Access access;
        RouteHandler handler;
    };

    HttpReply dispatch(const HttpRequest& request);
    std::optional<HttpReply> authenticate(RouteContext& context);
    std::optional<InjectedFault> takeFault(const QString& method, const QString& path);
    // Merges `patch` into the "data" object of an envelope answer (null removes a key).
    static void patchData(HttpReply& reply, const QJsonObject& patch);
    // dispatch(), or the stored answer of a request repeated with the same idempotency key.
    HttpReply dispatchOnce(const HttpRequest& request);

    QList<Route> m_routes;
};

} // namespace tarnwick::devserver
