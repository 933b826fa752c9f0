/*
 * Runs the server behind DevServer: it loads the state, prepares keys, certificate, package and
 * installer, listens for HTTPS requests and answers them. A request enters through handle, which
 * applies an injected fault or passes it to dispatchOnce for idempotency keys and then to
 * dispatch, which picks the route, checks the session where required and calls the handler.
 * Handlers work on the shared data member, which handle saves after a dispatched request other
 * than GET or HEAD. The steps of start depend on each other: storage folder, state, CA, signing
 * key, package and installer, then the listener.
 */
#include "devserver/DevServerImpl.h"

#include "devserver/AccountApi.h"
#include "devserver/CatalogueApi.h"
#include "devserver/ClientApi.h"
#include "devserver/CommerceApi.h"
#include "devserver/HttpsListener.h"
#include "devserver/Replies.h"
#include "devserver/TestControlApi.h"
#include "devserver/TestInstaller.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace tarnwick::devserver {

namespace {

// In seconds, because it is added to now().
constexpr qint64 kTicketLifetimeSeconds = 3600;

// The hex text is turned into raw bytes and then into URL-safe base64 without padding, so a token
// can stand in a URL path or a header without escaping.
QString randomToken() {
    return QString::fromLatin1(QByteArray::fromHex(ServerData::randomHex(32).toLatin1())
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The error pointer must not be null. A file holding an empty object is valid and also returns an
// empty object, so callers must recognise failure by the error text and not by the result.
QJsonObject readJsonFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取数据文件: %1").arg(path);
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        *error = QStringLiteral("数据文件格式错误: %1 (%2)").arg(path, parseError.errorString());
        return {};
    }
    return doc.object();
}

// Stands in for the demo assistant when that program was not built: a tiny script that prints what it
// was given and exits.
constexpr char kFallbackPackage[] = "#!/bin/sh\n"
                                    "# Tarnwick placeholder assistant package\n"
                                    "echo \"placeholder assistant $*\"\n"
                                    "exit 0\n";

} // namespace

// The API objects keep working with this server through the reference they are given here, so
// options is initialised before they are built.
DevServerImpl::DevServerImpl(DevServer* owner_, DevServerOptions options_)
    : owner(owner_)
    , options(std::move(options_)) {
    accountApi = std::make_unique<AccountApi>(*this);
    catalogueApi = std::make_unique<CatalogueApi>(*this);
    commerceApi = std::make_unique<CommerceApi>(*this);
    clientApi = std::make_unique<ClientApi>(*this);
    testControlApi = std::make_unique<TestControlApi>(*this);
}

DevServerImpl::~DevServerImpl() {
    // The listener is a child of the owner and its callback captures this object. Left to the
    // owner, it would be deleted after this object is gone, because ~DevServer destroys its
    // members before QObject deletes the children.
    delete listener;
}

// Seconds, as used for orders, memberships and tickets. Sessions and refresh tokens count in
// milliseconds, so the two kinds of time must not be compared directly.
qint64 DevServerImpl::now() const {
    return QDateTime::currentSecsSinceEpoch();
}

QUrl DevServerImpl::baseUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    const QHostAddress address(options.host);
    const bool wildcard = address == QHostAddress::AnyIPv4 || address == QHostAddress::Any;
    url.setHost(wildcard ? QStringLiteral("127.0.0.1") : options.host);
    url.setPort(port);
    return url;
}

QString DevServerImpl::absoluteUrl(const QString& path) const {
    // The base URL has no trailing slash, so the path must begin with one.
    return baseUrl().toString() + path;
}

QString DevServerImpl::storageDir() const {
    // Without a data folder this dereferences tempDir, which start creates, so it must not be
    // called before then.
    return options.dataDir.isEmpty() ? tempDir->path() : options.dataDir;
}

bool DevServerImpl::start(QString* error) {
    // Collects messages locally because the caller may pass a null error pointer, while the
    // helpers called below write through theirs.
    QString problem;
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (listener)
        return fail(QStringLiteral("服务器已在运行"));
    if (options.dataDir.isEmpty()) {
        tempDir = std::make_unique<QTemporaryDir>();
        if (!tempDir->isValid())
            return fail(QStringLiteral("无法创建临时目录"));
    } else if (!QDir().mkpath(options.dataDir)) {
        return fail(QStringLiteral("无法创建数据目录: %1").arg(options.dataDir));
    }

    const QString statePath =
        options.dataDir.isEmpty() ? QString() : QDir(options.dataDir).filePath("state.json");
    // A saved state takes precedence over the seed file, so a restart on the same data folder
    // continues where the last run stopped and later edits to the seed have no effect there.
    const QString source = !statePath.isEmpty() && QFile::exists(statePath) ? statePath : options.seedFile;
    const QJsonObject json = readJsonFile(source, &problem);
    if (!problem.isEmpty())
        return fail(problem);
    if (!data.load(json, &problem))
        return fail(problem);

    if (!ca.loadOrCreate(storageDir(), options.host, &problem))
        return fail(problem);
    // Must come after the CA is loaded, because the public key file is placed beside the CA file,
    // and before the package and installer are prepared, because both get signed.
    if (!prepareSigningKey(&problem))
        return fail(problem);

    if (options.packageFile.isEmpty() || !QFileInfo(options.packageFile).isFile()) {
        // A missing package is an error when it was configured explicitly. An empty path or a
        // missing default package falls through to the placeholder script, so the server can start
        // without the demo assistant having been built.
        if (!options.packageFile.isEmpty() && options.packageFile != DevServerOptions::defaultPackageFile())
            return fail(QStringLiteral("安装包文件不存在: %1").arg(options.packageFile));
        const QString fallback = QDir(storageDir()).filePath(QStringLiteral("placeholder-assistant.sh"));
        QSaveFile file(fallback);
        if (!file.open(QIODevice::WriteOnly) || file.write(kFallbackPackage) < 0 || !file.commit())
            return fail(QStringLiteral("无法写入占位安装包: %1").arg(fallback));
        QFile::setPermissions(fallback, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ReadOther);
        // From here on the placeholder counts as the configured package, so packageFileFor and
        // packageMd5 need no special case for it.
        options.packageFile = fallback;
    }
    // The result is dropped on purpose: the call fills the cache, so the first request for the
    // package need not wait for hashing and signing.
    packageInfo(options.packageFile);
    if (!prepareInstallerFile(&problem))
        return fail(problem);

    const auto certificates = QSslCertificate::fromData(ca.serverCertificatePem(), QSsl::Pem);
    const QSslKey key(ca.serverKeyPem(), QSsl::Ec, QSsl::Pem);
    if (certificates.isEmpty() || key.isNull())
        return fail(QStringLiteral("服务器证书无效"));

    RequestLimits limits;
    limits.requestTimeoutMs = options.requestTimeoutMs;
    listener = new HttpsListener(
        [this](const HttpRequest& request, QTcpSocket* socket) { handle(request, socket); }, limits, owner);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(certificates.first());
    ssl.setPrivateKey(key);
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    ssl.setProtocol(QSsl::SecureProtocols);
    listener->sslSetup(ssl);
    QHostAddress address(options.host);
    // QHostAddress parses numeric addresses and does no name lookup, so "localhost" gives a null
    // address and has to be mapped by hand.
    if (address.isNull() && options.host == QLatin1String("localhost"))
        address = QHostAddress(QHostAddress::LocalHost);
    // With a requested port of 0 the system picks a free one. The returned value is the port in
    // use, which baseUrl then reports, and 0 here means that listening failed.
    port = listener->listenWithLimits(address, options.port);
    if (port == 0) {
        delete listener;
        return fail(QStringLiteral("无法监听 %1:%2").arg(options.host).arg(options.port));
    }
    // persist does nothing while there is no listener, so state.json is first written here and a
    // start that failed earlier leaves it untouched.
    persist();
    return true;
}

// Writes a fresh installer for the published version and computes its checksums and signature from
// the same bytes in memory, so they match what was written. With no published version there is
// nothing to build and the call succeeds.
bool DevServerImpl::prepareInstallerFile(QString* error) {
    if (data.clientUpdate.version.isEmpty())
        return true;
    const QString folder = QDir(storageDir()).filePath(QStringLiteral("installer"));
    QDir().mkpath(folder);
    installerFile = QDir(folder).filePath(QStringLiteral("tarnwick-setup.exe"));
    const QByteArray content = testInstallerScript(data.clientUpdate.version, data.clientUpdate.versionCode);
    QSaveFile file(installerFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) < 0 || !file.commit()) {
        *error = QStringLiteral("无法写入安装程序: %1").arg(installerFile);
        return false;
    }
    installerInfo = PackageInfo{ServerData::md5Hex(content), content.size(), signingKey.sign(content)};
    installerSha256 =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    return true;
}

// Replaces the generated installer by pointing at the given file, which is not copied and so must
// stay in place while it is served. The change lasts until prepareInstallerFile runs again.
// Without a published update, or with an unreadable file, it returns false and the current
// installer stays.
bool DevServerImpl::useInstallerFile(const QString& path) {
    QFile file(path);
    if (data.clientUpdate.version.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    sha256.addData(&file);
    installerFile = path;
    installerInfo = packageInfo(path);
    installerSha256 = QString::fromLatin1(sha256.result().toHex());
    return true;
}

void DevServerImpl::putSignature(QJsonObject& answer, const QString& signature) const {
    // Three cases meet here: no override uses the file's own signature, an override with text
    // replaces it, and an override with empty text leads to the key being left out.
    const QString value = signatureOverride.value_or(signature);
    if (!value.isEmpty())
        answer.insert(QStringLiteral("signature"), value);
}

bool DevServerImpl::prepareSigningKey(QString* error) {
    const QString keyFile = options.signingKeyFile.isEmpty()
                                ? QDir(storageDir()).filePath(QStringLiteral("signing-key"))
                                : options.signingKeyFile;
    if (!signingKey.loadOrCreate(keyFile, error))
        return false;
    publisherKeyFile =
        QDir(QFileInfo(ca.caFilePath()).absolutePath()).filePath(QStringLiteral("publisher-key.pub"));
    return signingKey.writePublicKeyFile(publisherKeyFile, error);
}

void DevServerImpl::addRoute(const QString& method, const QString& pattern, Access access,
                             RouteHandler handler) {
    // Every placeholder ({id}, {name}, ...) takes one path segment.
    static const QRegularExpression placeholder(QStringLiteral(R"(\\\{\w+\\\})"));
    // Escaping comes first so that dots and the like in a pattern match literally. It also turns
    // "{id}" into "\{id\}", which is the form the placeholder expression looks for. The pattern
    // "/a/{id}" thus matches "/a/7" with "7" captured, but not "/a/7/b", because the expression is
    // anchored at both ends.
    QString regex = QRegularExpression::escape(pattern);
    regex.replace(placeholder, QStringLiteral("([^/]+)"));
    m_routes.append(Route{method, QRegularExpression(QRegularExpression::anchoredPattern(regex)), access,
                          std::move(handler)});
}

std::optional<InjectedFault> DevServerImpl::takeFault(const QString& method, const QString& path) {
    for (int i = 0; i < faults.size(); ++i) {
        InjectedFault& fault = faults[i];
        if (fault.path != path ||
            (!fault.method.isEmpty() && fault.method.compare(method, Qt::CaseInsensitive) != 0))
            continue;
        // Copied before the count goes down, because removeAt would invalidate the reference. A
        // fault with count 2 stays in the list after its first use and is removed on its second.
        InjectedFault taken = fault;
        if (--fault.count <= 0)
            faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

void DevServerImpl::countRequest(const QString& method, const QString& path) {
    if (!options.countRequests)
        return;
    const QString key = method + QLatin1Char(' ') + path;
    // At the limit, paths already in the table still go up, while new ones are ignored. With a
    // limit of 2 and two known paths, a third path reads as 0 in requestCount.
    const auto counted = requestCounts.find(key);
    if (counted != requestCounts.end())
        ++counted.value();
    else if (requestCounts.size() < options.maxCountedPaths &&
             path.size() <= DevServer::kMaxCountedPathLength)
        requestCounts.insert(key, 1);
}

// Faults are settled in a fixed order. A dropped connection, an HTTP status or an envelope code
// answers without running the handler, so such a request changes no data. The other faults let the
// handler run and then alter or delay its answer. Requests are counted before all this, so failed
// ones count too.
void DevServerImpl::handle(const HttpRequest& request, QTcpSocket* socket) {
    countRequest(request.method, request.path);
    const bool closeAfter = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
    QPointer<QTcpSocket> guard(socket);
    // Control requests are exempt, so a fault cannot block the endpoints that manage faults.
    const std::optional<InjectedFault> fault = request.path.startsWith(QLatin1String("/__test__/"))
                                                   ? std::nullopt
                                                   : takeFault(request.method, request.path);

    if (fault && fault->dropConnection) {
        // The answer breaks off after its headers: a connection closed before any answer would make
        // QNetworkAccessManager silently re-send the request, hiding the failure from the client.
        QTimer::singleShot(std::max(0, fault->delayMs), socket, [guard] {
            if (!guard)
                return;
            // The header announces 4096 bytes but a single one follows, so the client sees a body
            // that ended too early.
            guard->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4096\r\n\r\n{");
            guard->flush();
            guard->disconnectFromHost();
        });
        // Status 0 tells listeners of the signal that no complete answer was given.
        Q_EMIT owner->requestHandled(request.method, request.path, 0);
        return;
    }

    HttpReply reply;
    if (fault && fault->httpStatus > 0) {
        reply = Replies::failure(fault->envelopeCode > 0 ? fault->envelopeCode : 9001, fault->envelopeMessage,
                                 fault->httpStatus);
        if (fault->retryAfterSeconds >= 0)
            reply.headers.append({"Retry-After", QByteArray::number(fault->retryAfterSeconds)});
    } else if (fault && fault->envelopeCode > 0) {
        reply = Replies::failure(fault->envelopeCode, fault->envelopeMessage, 200);
    } else {
        reply = dispatchOnce(request);
        // Saving before the answer goes out means that a client which has seen a success finds the
        // change again after a restart, provided a data folder is configured and the write
        // succeeds.
        if (request.method != QLatin1String("GET") && request.method != QLatin1String("HEAD"))
            persist();
        if (fault && !fault->dataPatch.isEmpty())
            patchData(reply, fault->dataPatch);
    }
    if (request.method == QLatin1String("HEAD"))
        reply.headOnly = true;
    if (!reply.filePath.isEmpty() && !reply.headOnly) {
        // A 206 answer is rewritten as a full one: offset 0, the whole length and no
        // Content-Range, since that header would contradict status 200.
        if (fault && fault->ignoreRange && reply.status == 206) {
            reply.status = 200;
            reply.fileOffset = 0;
            reply.fileLength = QFileInfo(reply.filePath).size();
            reply.headers.removeIf([](const auto& header) { return header.first == "Content-Range"; });
        }
        if (fault && fault->cutAtFraction > 0) {
            // The cut is measured from the start of the file, while cutAfter counts from the start
            // of this answer. For a 1000-byte file and a fraction of 0.5, a range from byte 200
            // sends 300 bytes, and one from byte 600 clamps to 0.
            const qint64 cutAt = qint64(fault->cutAtFraction * double(QFileInfo(reply.filePath).size()));
            reply.cutAfter = std::clamp<qint64>(cutAt - reply.fileOffset, 0, reply.fileLength);
        }
        fileBytesServed[request.path] += reply.cutAfter >= 0 ? reply.cutAfter : reply.fileLength;
    }
    Q_EMIT owner->requestHandled(request.method, request.path, reply.status);

    if (fault && fault->delayMs > 0) {
        // The handler has already run, so only the answer is late. The socket is the timer's
        // context and is guarded as well, because the client may disconnect during the wait.
        QTimer::singleShot(fault->delayMs, socket, [guard, reply, closeAfter] {
            if (guard)
                HttpsListener::send(guard, reply, closeAfter);
        });
        return;
    }
    HttpsListener::send(socket, reply, closeAfter);
}

// Merges at the top level of "data" only: a nested object in the patch replaces the old one whole.
// Patching {"a":1,"b":2} with {"a":null,"c":3} gives {"b":2,"c":3}.
void DevServerImpl::patchData(HttpReply& reply, const QJsonObject& patch) {
    QJsonObject envelope = QJsonDocument::fromJson(reply.body).object();
    QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
    for (auto it = patch.constBegin(); it != patch.constEnd(); ++it) {
        if (it.value().isNull())
            data.remove(it.key());
        else
            data.insert(it.key(), it.value());
    }
    envelope.insert(QStringLiteral("data"), data);
    reply.body = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

HttpReply DevServerImpl::dispatchOnce(const HttpRequest& request) {
    // Requests other than POST, and those without a key, skip the store and run each time they
    // arrive.
    if (request.method != QLatin1String("POST") || IdempotencyStore::keyOf(request).isEmpty())
        return dispatch(request);
    // Keys belong to the user who sent them, so nobody can read another user's answer by its key.
    QString scope;
    const QByteArray bearer = request.header("Authorization");
    if (bearer.startsWith("Bearer ")) {
        const auto session =
            data.sessions.constFind(ServerData::tokenHash(QString::fromLatin1(bearer.mid(7).trimmed())));
        // The scope is the user and not the token, so a retry sent with a newer token of the same
        // user still finds the first answer. A request without a known session uses the empty
        // scope.
        if (session != data.sessions.constEnd())
            scope = session->userId;
    }
    const IdempotencyStore::Lookup seen = idempotency.find(scope, request, now());
    if (seen.verdict == IdempotencyStore::Verdict::Repeat)
        return seen.reply;
    if (seen.verdict == IdempotencyStore::Verdict::Conflict)
        return Replies::failure(1001, QStringLiteral("幂等键已用于其他请求"), 422);
    const HttpReply reply = dispatch(request);
    idempotency.store(scope, request, reply, now());
    return reply;
}

// Tries the routes in the order they were added, and the first that fits both path and method
// handles the request. A path that fits with another method is remembered, so that the answer is
// 405 and not 404.
HttpReply DevServerImpl::dispatch(const HttpRequest& request) {
    bool pathKnown = false;
    for (const Route& route : std::as_const(m_routes)) {
        const QRegularExpressionMatch match = route.pattern.match(request.path);
        if (!match.hasMatch())
            continue;
        pathKnown = true;
        const bool methodMatches =
            route.method == request.method ||
            (request.method == QLatin1String("HEAD") && route.method == QLatin1String("GET"));
        if (!methodMatches)
            continue;
        RouteContext context{request, {}, {}, false, nullptr, {}};
        for (int i = 1; i <= match.lastCapturedIndex(); ++i)
            context.args << QUrl::fromPercentEncoding(match.captured(i).toUtf8());
        if (!request.body.isEmpty()) {
            const QJsonDocument doc = QJsonDocument::fromJson(request.body);
            // A malformed body is not refused here: the handler gets an empty object and can tell
            // the cases apart by jsonIsObject.
            context.jsonIsObject = doc.isObject();
            context.json = doc.object();
        }
        if (route.access == Access::Session) {
            if (std::optional<HttpReply> refusal = authenticate(context))
                return *refusal;
        }
        return route.handler(context);
    }
    if (pathKnown)
        return Replies::failure(1001, QStringLiteral("不支持的请求方法"), 405);
    return Replies::failure(404, QStringLiteral("接口不存在"), 404);
}

// Returns nothing on success and fills in the context's user and token hash, otherwise the refusal
// to send. The codes tell the client what happened: 2001 for a missing or unknown token, 2002 for
// an expired one, 2003 when the session's user no longer exists.
std::optional<HttpReply> DevServerImpl::authenticate(RouteContext& context) {
    const QByteArray header = context.request.header("Authorization");
    if (!header.startsWith("Bearer ") || header.size() <= 7)
        return Replies::failure(2001);
    // Sessions are keyed by the hash of the token, so the received token has to be hashed before
    // the lookup.
    const QString hash = ServerData::tokenHash(QString::fromLatin1(header.mid(7).trimmed()));
    const auto it = data.sessions.constFind(hash);
    if (it == data.sessions.constEnd())
        return Replies::failure(2001);
    if (it->expiresAtMs <= QDateTime::currentMSecsSinceEpoch())
        return Replies::failure(2002);
    UserRecord* user = data.userById(it->userId);
    if (!user)
        return Replies::failure(2003);
    context.user = user;
    context.accessHash = hash;
    return std::nullopt;
}

TokenPair DevServerImpl::issueTokens(UserRecord& user) {
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // An expired session is kept while its refresh token is still listed, so its access token goes
    // on answering 2002 instead of 2001. Refresh tokens are swept afterwards, so a session whose
    // refresh token expires in this pass goes at the next call.
    for (auto it = data.sessions.begin(); it != data.sessions.end();)
        it = it->expiresAtMs <= nowMs && !data.refreshTokens.contains(it->refreshHash)
                 ? data.sessions.erase(it)
                 : std::next(it);
    for (auto it = data.refreshTokens.begin(); it != data.refreshTokens.end();)
        it = it->expiresAtMs <= nowMs ? data.refreshTokens.erase(it) : std::next(it);

    TokenPair pair{randomToken(), randomToken()};
    const QString refreshHash = ServerData::tokenHash(pair.refreshToken);
    data.sessions.insert(ServerData::tokenHash(pair.accessToken),
                         SessionRecord{user.id, nowMs + options.tokenLifetime * 1000, refreshHash});
    data.refreshTokens.insert(refreshHash,
                              RefreshRecord{user.id, nowMs + options.refreshTokenLifetime * 1000});
    return pair;
}

void DevServerImpl::revokeSession(const QString& accessHash) {
    const auto it = data.sessions.constFind(accessHash);
    if (it == data.sessions.constEnd())
        return;
    // The refresh token goes first because its hash is read from the session entry, which the next
    // line erases.
    data.refreshTokens.remove(it->refreshHash);
    data.sessions.erase(it);
}

void DevServerImpl::persist() {
    if (options.dataDir.isEmpty() || !listener)
        return;
    // QSaveFile replaces the old file on commit, so an interrupted write leaves the previous state
    // readable. Failures are not reported to the caller.
    QSaveFile file(QDir(options.dataDir).filePath(QStringLiteral("state.json")));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(data.toJson()).toJson(QJsonDocument::Indented));
    file.commit();
}

PackageInfo DevServerImpl::packageInfo(const QString& path) {
    const QFileInfo info(path);
    // Combines modification time and size into one value, so a package rebuilt in place is
    // normally noticed and hashed again without reading the file on each call.
    const qint64 stamp = info.lastModified().toMSecsSinceEpoch() ^ info.size();
    const auto cached = packageCache.constFind(path);
    if (cached != packageCache.constEnd() && cached->first == stamp)
        return cached->second;
    QFile file(path);
    PackageInfo result;
    if (file.open(QIODevice::ReadOnly)) {
        QCryptographicHash hash(QCryptographicHash::Md5);
        hash.addData(&file);
        result =
            PackageInfo{QString::fromLatin1(hash.result().toHex()), info.size(), signingKey.signFile(path)};
    }
    packageCache.insert(path, {stamp, result});
    return result;
}

QString DevServerImpl::packageFileFor(const VersionRecord& version) const {
    return version.packageFile.isEmpty() ? options.packageFile : version.packageFile;
}

// Clears out expired tickets first, so the table does not keep growing. The ticket records the
// package file of the version current now, so publishing another version later does not change the
// file it names.
QString DevServerImpl::issueDownloadTicket(const QString& userId, const AssistantRecord& assistant) {
    for (auto it = tickets.begin(); it != tickets.end();)
        it = it->expiresAt <= now() ? tickets.erase(it) : std::next(it);
    const QString ticket = randomToken();
    tickets.insert(ticket, DownloadTicket{userId, assistant.id, packageFileFor(assistant.current()),
                                          now() + kTicketLifetimeSeconds});
    return ticket;
}

// Looking a ticket up does not use it up, so a broken download can be resumed with the same one. A
// ticket issued at second 1000 is accepted up to 4599 and refused from 4600 on.
std::optional<DownloadTicket> DevServerImpl::ticket(const QString& ticket) {
    const auto it = tickets.constFind(ticket);
    if (it == tickets.constEnd() || it->expiresAt <= now())
        return std::nullopt;
    return *it;
}

// Marks the order paid and grants what it bought; a combo runs through both the membership and the
// assistant part. It does not check the order's status, so callers must make sure it runs once per
// order, or the time would be added twice. It leaves saving to the caller.
void DevServerImpl::applyPaidOrder(OrderRecord& order, const QString& paymentMethod,
                                   const QString& transactionId) {
    const qint64 t = now();
    order.status = QStringLiteral("paid");
    order.paidFen = order.totalFen;
    order.paidAt = t;
    order.updatedAt = t;
    if (!paymentMethod.isEmpty())
        order.paymentMethod = paymentMethod;
    order.transactionId = transactionId;
    UserRecord* user = data.userById(order.userId);
    if (!user)
        return;
    if (order.type == QLatin1String("membership") || order.type == QLatin1String("combo")) {
        // A running membership is extended from its end and not from today: with 10 days left, a
        // 30-day plan ends 40 days from now and memberStart stays. A lapsed one starts afresh,
        // ending 30 days from now.
        const qint64 start = std::max(t, user->memberEnd);
        if (user->memberEnd <= t)
            user->memberStart = t;
        user->memberEnd = start + qint64(order.planDays) * 86400;
        user->membershipType = order.membershipType;
        MembershipHistoryRecord history;
        history.id = QStringLiteral("mh-") + ServerData::randomHex(6);
        history.userId = user->id;
        history.membershipType = order.membershipType;
        history.action = order.action.isEmpty() ? QStringLiteral("subscribe") : order.action;
        history.orderNo = order.orderNo;
        // A combo's total also covers the assistant, so the membership history records the plan's
        // share alone.
        history.amountFen = order.type == QLatin1String("combo") ? order.planPriceFen : order.totalFen;
        history.startedAt = start;
        history.expiredAt = user->memberEnd;
        history.createdAt = t;
        data.membershipHistory.append(history);
    }
    if (order.type == QLatin1String("assistant") || order.type == QLatin1String("combo")) {
        const AssistantRecord* assistant = data.assistant(order.assistantId);
        OwnedAssistantRecord* owned = data.owned(user->id, order.assistantId);
        if (!owned) {
            OwnedAssistantRecord record;
            record.id = QStringLiteral("ua-") + ServerData::randomHex(6);
            record.userId = user->id;
            record.assistantId = order.assistantId;
            record.createdAt = t;
            data.ownedAssistants.append(record);
            // The pointer refers to an element of the list, so nothing may be added to
            // ownedAssistants while it is in use.
            owned = &data.ownedAssistants.last();
        }
        // Buying an assistant again brings it back if the user had hidden it.
        owned->hidden = false;
        if (assistant && assistant->isFree) {
            owned->baseStatus = QStringLiteral("active");
            owned->purchaseType = QStringLiteral("free");
            owned->expiresAt = 0;
        } else {
            // Time is carried over from an earlier purchase that is still running: 5 days left
            // plus 30 bought gives 35. Any other status, such as a free copy, counts from the time
            // of payment.
            const bool stillValid = owned->baseStatus == QLatin1String("purchased") && owned->expiresAt > t;
            owned->baseStatus = QStringLiteral("purchased");
            owned->purchaseType = QStringLiteral("purchase");
            owned->expiresAt = (stillValid ? owned->expiresAt : t) + qint64(order.durationDays) * 86400;
            owned->durationDays = order.durationDays;
        }
    }
}

// Moves a payment out of "pending" once, so a repeated confirmation returns false and changes
// nothing. Success also needs a pending order, which keeps two payments for one order from both
// being applied. A failure leaves the order as it was.
bool DevServerImpl::settlePayment(PaymentRecord& payment, bool paid, const QString& failureReason) {
    if (payment.status != QLatin1String("pending"))
        return false;
    const qint64 t = now();
    OrderRecord* order = data.orderByNumber(payment.orderNo);
    if (paid) {
        if (!order || order->status != QLatin1String("pending"))
            return false;
        payment.status = QStringLiteral("success");
        payment.paidAt = t;
        payment.transactionId = QStringLiteral("TX") + ServerData::randomHex(10).toUpper();
        applyPaidOrder(*order, payment.provider, payment.transactionId);
    } else {
        payment.status = QStringLiteral("failed");
        payment.failureReason = failureReason;
    }
    persist();
    return true;
}

} // namespace tarnwick::devserver
