/*
 * Starts one DevServer inside the test process and drives it over real HTTPS, as a client would.
 * The send, upload and signIn helpers turn a request into an Answer or a token, and VERIFY_SHAPE
 * checks the JSON fields by type. The slots run in the order they are declared and share the
 * server's state, so a purchase, removal or ended session in one is seen by those after it. Client
 * and server share a thread, so waiting for a reply must run the event loop.
 */
#include "devserver/DevServer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace tarnwick::devserver;

namespace {

// One exchange, copied out of the reply so that it outlives it. The HTTP status and the code
// inside the JSON envelope are separate things: a request without a session has status 401 and
// code 2001. Status stays 0 when no HTTP response arrived, as with a dropped connection.
struct Answer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QJsonObject json;
    QList<QNetworkReply::RawHeaderPair> headers;

    // Success is code 0, so a missing code must not read as 0; -1 marks a body without an
    // envelope.
    int code() const { return json.value("code").toInt(-1); }
    // Gives an empty object when data is an array, as it is for the membership history. Tests of
    // such endpoints read json.value("data") themselves.
    QJsonObject data() const { return json.value("data").toObject(); }
    // HTTP header names ignore case, so the spelling the server chose must not matter. The first
    // match wins, and an absent header gives an empty array.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
};

// Lowercase hex digest of 32 characters. The API takes passwords in this form, and the tests also
// use it to compare downloaded bytes with the digests the server reports.
QString md5(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Checks that every key of `keys` is present with the JSON type given as a letter: s string, n number,
// b bool, o object, a array.
bool hasShape(const QJsonObject& object, const QList<QPair<QString, char>>& keys, QString* missing) {
    for (const auto& [key, type] : keys) {
        const QJsonValue value = object.value(key);
        // An absent key reads as Undefined and a JSON null as Null; neither matches a letter, so
        // both count as missing. A letter outside the five fails too. Keys beyond the list are
        // ignored, so the server may add fields without failing a test.
        const bool ok = (type == 's' && value.isString()) || (type == 'n' && value.isDouble()) ||
                        (type == 'b' && value.isBool()) || (type == 'o' && value.isObject()) ||
                        (type == 'a' && value.isArray());
        if (!ok) {
            *missing = key;
            return false;
        }
    }
    return true;
}

// A macro and not a function because QVERIFY2 returns from the function it stands in: inside a
// helper it would end only the helper and the test would go on. It takes variable arguments
// because the preprocessor splits a braced list at its commas, and __VA_ARGS__ puts the list
// together again. The do/while makes it one statement, usable as the body of a for without braces.
#define VERIFY_SHAPE(object, ...)                                                                            \
    do {                                                                                                     \
        QString missingKey;                                                                                  \
        QVERIFY2(hasShape(object, __VA_ARGS__, &missingKey),                                                 \
                 qPrintable(QStringLiteral("key ") + missingKey));                                           \
    } while (false)

} // namespace

class tst_DevServerSmoke : public QObject {
    Q_OBJECT

private:
    Answer send(const QByteArray& method, const QString& pathOrUrl, const QJsonObject& body = {},
                const QString& token = {}, const QList<QPair<QByteArray, QByteArray>>& headers = {});
    Answer upload(const QString& path, const QByteArray& content, const QString& token);
    QString signIn(const QString& username, const QString& password);

    std::unique_ptr<DevServer> m_server;
    // Keeps connections open and reuses them between requests. Pointing the tests at another
    // server therefore needs clearConnectionCache as well as a new address.
    QNetworkAccessManager m_nam;
    QSslConfiguration m_ssl;
    // Access token of the demo user, shared by the tests. A test that ends or expires this session
    // has to sign in again before it returns.
    QString m_token;
    // Put before a bare path in send and upload. It belongs together with m_ssl, whose CA list
    // must match the server at this address.
    QUrl m_base;

private Q_SLOTS:
    void initTestCase();
    void everySessionEndpointRefusesWithoutToken_data();
    void everySessionEndpointRefusesWithoutToken();
    void signUpSignInRefreshAndSignOut();
    void catalogueListDetailTagsAndDownload();
    void packageAnswersHeadRangesAndRealMd5();
    void ownListAddAndRemove();
    void captchaCodesBindingAndPasswordReset();
    void sdkTokenOnlyForUsableOwnAssistants();
    void membershipOrdersAndPayments();
    void clientUpdateConfigFeedbackAndAnalytics();
    void injectedFaults();
    void dataFolderKeepsCaAndStateAcrossRestarts();
};

// Sends one request and blocks for up to 20 seconds while the event loop runs, which is also what
// lets the server answer. A full https address, such as one the server handed out, is used as it
// is; anything else is appended to m_base. An empty body object sends no bytes at all, so a
// literal {} cannot be sent this way. Without a token there is no Authorization header.
Answer tst_DevServerSmoke::send(const QByteArray& method, const QString& pathOrUrl, const QJsonObject& body,
                                const QString& token, const QList<QPair<QByteArray, QByteArray>>& headers) {
    const QUrl url = pathOrUrl.startsWith(QLatin1String("https://")) ? QUrl(pathOrUrl)
                                                                     : QUrl(m_base.toString() + pathOrUrl);
    QNetworkRequest request(url);
    request.setSslConfiguration(m_ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    for (const auto& [key, value] : headers)
        request.setRawHeader(key, value);
    const QByteArray payload =
        body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    // With head() Qt knows that the answer announces a Content-Length but brings no body. The
    // other methods share the custom request, with or without a payload.
    QNetworkReply* reply =
        method == "HEAD" ? m_nam.head(request) : m_nam.sendCustomRequest(request, method, payload);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The finished signal does not come a second time, so waiting on a reply that is already done
    // could sit out the whole 20 seconds.
    if (!reply->isFinished())
        finished.wait(20000);
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = reply->error();
    answer.body = reply->readAll();
    // Package bytes, images and HTML pages are not JSON. They parse to a null document and so to
    // an empty object, for which code() gives -1; tests of those answers look at status and body.
    answer.json = QJsonDocument::fromJson(answer.body).object();
    answer.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return answer;
}

// Posts the content as the form field "file", labelled shot.png and image/png whatever the bytes
// are. A refusal of other content must therefore come from the bytes themselves. Only status, body
// and json are filled in; error and headers keep their defaults.
Answer tst_DevServerSmoke::upload(const QString& path, const QByteArray& content, const QString& token) {
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   R"(form-data; name="file"; filename="shot.png")");
    part.setHeader(QNetworkRequest::ContentTypeHeader, "image/png");
    part.setBody(content);
    multipart->append(part);
    QNetworkRequest request(QUrl(m_base.toString() + path));
    request.setSslConfiguration(m_ssl);
    request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    // No Content-Type is set on the request: Qt adds the multipart one itself, with the boundary
    // it chose.
    QNetworkReply* reply = m_nam.post(request, multipart);
    // The multipart is read while the request is being sent, so it has to live as long as the
    // reply. As its child, it is freed by the same deleteLater.
    multipart->setParent(reply);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(20000);
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.json = QJsonDocument::fromJson(answer.body).object();
    reply->deleteLater();
    return answer;
}

// Takes the plain password and hashes it here. A refused sign-in has no data, so the result is an
// empty string, which callers use as the sign of a refusal.
QString tst_DevServerSmoke::signIn(const QString& username, const QString& password) {
    const Answer answer = send("POST", "/api/v1/auth/login",
                               {{"username", username},
                                {"password", md5(password.toUtf8())},
                                {"device_name", "Windows电脑"},
                                {"device_id", "smoke-device"},
                                {"device_type", "pc"}});
    return answer.data().value("access_token").toString();
}

// Runs once before the other slots; if a check here fails, Qt Test runs none of them.
void tst_DevServerSmoke::initTestCase() {
    DevServerOptions options;
    // Later tests call addresses under /__test__/ to read state and plan faults, so the test
    // controls are switched on.
    options.testControls = true;
    m_server = std::make_unique<DevServer>(options);
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    QVERIFY(m_server->port() > 0);
    QCOMPARE(m_server->baseUrl().scheme(), QStringLiteral("https"));
    m_base = m_server->baseUrl();
    m_ssl = QSslConfiguration::defaultConfiguration();
    // Adds the server's own CA to the system's list and leaves certificate checking on. Without
    // it, requests that use m_ssl would end in a failed TLS handshake.
    QVERIFY(m_ssl.addCaCertificates(m_server->caFilePath()));
    m_token = signIn(DevServer::demoUsername, DevServer::demoPassword);
    QVERIFY(!m_token.isEmpty());
}

// Ids such as o-1 and p-1 are there only to reach the routes. Every row expects the session
// refusal, so the session has to be checked before the order, payment or assistant is looked up.
// The list is kept by hand: a new endpoint that needs a session is covered only once it has a row
// here.
void tst_DevServerSmoke::everySessionEndpointRefusesWithoutToken_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    const QList<QPair<QByteArray, QString>> endpoints{
        {"POST", "/api/v1/auth/logout"},
        {"GET", "/api/v1/auth/me"},
        {"POST", "/api/v1/auth/sdk-token"},
        {"POST", "/api/v1/users/me/send-email-code"},
        {"POST", "/api/v1/users/me/bind-email"},
        {"POST", "/api/v1/users/me/unbind-email"},
        {"POST", "/api/v1/users/me/send-phone-code"},
        {"POST", "/api/v1/users/me/bind-phone"},
        {"GET", "/api/v1/users/me/assistants"},
        {"POST", "/api/v1/users/me/assistants"},
        {"DELETE", "/api/v1/users/me/assistants/demo-assistant"},
        {"GET", "/api/v1/assistants"},
        {"GET", "/api/v1/assistants/tags"},
        {"GET", "/api/v1/assistants/demo-assistant"},
        {"GET", "/api/v1/assistants/demo-assistant/download"},
        {"GET", "/api/v1/memberships/plans"},
        {"GET", "/api/v1/memberships/status"},
        {"GET", "/api/v1/memberships/history"},
        {"POST", "/api/v1/memberships/subscribe"},
        {"POST", "/api/v1/memberships/renew"},
        {"POST", "/api/v1/orders"},
        {"GET", "/api/v1/orders"},
        {"POST", "/api/v1/orders/combo"},
        {"GET", "/api/v1/orders/o-1"},
        {"GET", "/api/v1/payment-methods"},
        {"POST", "/api/v1/payments"},
        {"GET", "/api/v1/payments/p-1/status"},
        {"DELETE", "/api/v1/payments/p-1"},
        {"POST", "/api/v1/feedback"},
        {"POST", "/api/v1/feedback/upload"},
        {"POST", "/api/v1/feedback/log"},
        {"POST", "/api/v1/analytics/events"},
    };
    for (const auto& [method, path] : endpoints)
        QTest::newRow(qPrintable(method + ' ' + path)) << method << path;
}

// The requests carry no body, so a POST endpoint that checked its input first would answer some
// other code and fail here. A forged token gets the same 2001 as no token, while 2002 is for a
// real token that has expired.
void tst_DevServerSmoke::everySessionEndpointRefusesWithoutToken() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    const Answer anonymous = send(method, path);
    QCOMPARE(anonymous.code(), 2001);
    QCOMPARE(anonymous.status, 401);
    const Answer forged = send(method, path, {}, QStringLiteral("forged-token"));
    QCOMPARE(forged.code(), 2001);
}

void tst_DevServerSmoke::signUpSignInRefreshAndSignOut() {
    const QString password = md5("secret99");
    const Answer registered =
        send("POST", "/api/v1/auth/register", {{"username", "smoke01"}, {"password", password}});
    QCOMPARE(registered.code(), 0);
    VERIFY_SHAPE(registered.data(), {{"user", 'o'}, {"message", 's'}});
    VERIFY_SHAPE(registered.data().value("user").toObject(),
                 {{"id", 's'}, {"username", 's'}, {"email", 's'}, {"status", 's'}, {"created_at", 's'}});
    QCOMPARE(send("POST", "/api/v1/auth/register", {{"username", "smoke01"}, {"password", password}}).code(),
             3002);
    // A trailing line break is no part of a valid password hash.
    QVERIFY(send("POST", "/api/v1/auth/register", {{"username", "smoke03"}, {"password", password + "\n"}})
                .code() != 0);

    // An unknown name answers 3001 and a wrong password for a known name 3003, so a client can
    // tell the two apart.
    QCOMPARE(send("POST", "/api/v1/auth/login", {{"username", "nobody99"}, {"password", password}}).code(),
             3001);
    QCOMPARE(send("POST", "/api/v1/auth/login", {{"username", "smoke01"}, {"password", md5("wrong")}}).code(),
             3003);
    // The password text itself is not a valid credential: only its MD5 is.
    QCOMPARE(send("POST", "/api/v1/auth/login", {{"username", "smoke01"}, {"password", "secret99"}}).code(),
             3003);

    // The device fields may be left out: the sign-in in the restart test sends only name and
    // password and also succeeds.
    const Answer login = send("POST", "/api/v1/auth/login",
                              {{"username", "smoke01"},
                               {"password", password},
                               {"device_name", "Windows电脑"},
                               {"device_id", "dev-1"},
                               {"device_type", "pc"}});
    QCOMPARE(login.code(), 0);
    VERIFY_SHAPE(login.json, {{"code", 'n'}, {"message", 's'}, {"trace_id", 's'}, {"timestamp", 'n'}});
    VERIFY_SHAPE(login.data(), {{"access_token", 's'},
                                {"refresh_token", 's'},
                                {"token_type", 's'},
                                {"expires_at", 's'},
                                {"user", 'o'},
                                {"device", 'o'}});
    VERIFY_SHAPE(login.data().value("device").toObject(), {{"id", 's'},
                                                           {"device_name", 's'},
                                                           {"device_id", 's'},
                                                           {"device_type", 's'},
                                                           {"is_new_device", 'b'}});
    // The shape check only proves that this is text. Here the expiry must also parse as an ISO
    // date, whereas the own list and the membership status give expires_at as a number.
    QVERIFY(QDateTime::fromString(login.data().value("expires_at").toString(), Qt::ISODate).isValid());
    const QString access = login.data().value("access_token").toString();
    const QString refresh = login.data().value("refresh_token").toString();

    const Answer me = send("GET", "/api/v1/auth/me", {}, access);
    QCOMPARE(me.code(), 0);
    VERIFY_SHAPE(me.data(), {{"id", 's'},
                             {"username", 's'},
                             {"email_verified", 'b'},
                             {"phone_verified", 'b'},
                             {"is_member", 'b'}});
    QCOMPARE(me.data().value("username").toString(), QStringLiteral("smoke01"));

    // Starts the counters at zero, so the count of 1 below belongs to the one refresh sent after
    // this line.
    m_server->resetRequestCounts();
    // The refresh token travels in the Authorization header, just where an access token goes, and
    // the body stays empty.
    const Answer refreshed = send("POST", "/api/v1/auth/refresh", {}, refresh);
    QCOMPARE(refreshed.code(), 0);
    VERIFY_SHAPE(refreshed.data(), {{"access_token", 's'}, {"refresh_token", 's'}, {"expires_at", 's'}});
    QCOMPARE(m_server->requestCount("POST", "/api/v1/auth/refresh"), 1);
    // Rotation: the spent refresh token is refused, the new one works once.
    QCOMPARE(send("POST", "/api/v1/auth/refresh", {}, refresh).code(), 2003);
    const QString newAccess = refreshed.data().value("access_token").toString();
    QCOMPARE(send("GET", "/api/v1/auth/me", {}, newAccess).code(), 0);
    // The two kinds of token are not interchangeable: an access token sent to the refresh endpoint
    // gets 2003, like a spent refresh token.
    QCOMPARE(send("POST", "/api/v1/auth/refresh", {}, access).code(), 2003);

    // Signing out ends the session as a whole. The access token turns into an unknown one (2001),
    // and the refresh token issued together with it is refused too (2003).
    QCOMPARE(send("POST", "/api/v1/auth/logout", {}, newAccess).code(), 0);
    QCOMPARE(send("GET", "/api/v1/auth/me", {}, newAccess).code(), 2001);
    QCOMPARE(
        send("POST", "/api/v1/auth/refresh", {}, refreshed.data().value("refresh_token").toString()).code(),
        2003);

    // The session above has ended, so this needs a new one. Once expired, its token must answer
    // 2002 and not 2001, which tells a client that the token was real and has only run out.
    const QString expiring = signIn("smoke01", "secret99");
    m_server->expireAllTokens();
    QCOMPARE(send("GET", "/api/v1/auth/me", {}, expiring).code(), 2002);
    // expireAllTokens also hit the demo user's token. Later tests send m_token, and without this
    // sign-in they would get 2002.
    m_token = signIn(DevServer::demoUsername, DevServer::demoPassword);
}

// Walks the whole catalogue page by page and gathers what it sees in sets, then checks the sets
// after the loop. Single items need only the right shape; the variety the client has to cope with
// must occur somewhere in the list.
void tst_DevServerSmoke::catalogueListDetailTagsAndDownload() {
    QSet<QString> ids;
    bool sawArrayPricing = false;
    bool sawTextPricing = false;
    QSet<QString> offlineTypes;
    int total = 0;
    // The server's total_pages ends the loop. With 45 entries and 20 to a page that is 3, so pages
    // 1, 2 and 3 are read. A missing total_pages reads as 0 and ends the loop after the first
    // page, and the comparison of ids with total then fails.
    for (int page = 1;; ++page) {
        const Answer answer =
            send("GET",
                 QStringLiteral("/api/v1/assistants?page=%1&page_size=20&sort_by=sort_order&sort_order=desc")
                     .arg(page),
                 {}, m_token);
        QCOMPARE(answer.code(), 0);
        VERIFY_SHAPE(
            answer.data(),
            {{"assistants", 'a'}, {"total", 'n'}, {"page", 'n'}, {"page_size", 'n'}, {"total_pages", 'n'}});
        total = answer.data().value("total").toInt();
        for (const QJsonValue& value : answer.data().value("assistants").toArray()) {
            const QJsonObject item = value.toObject();
            VERIFY_SHAPE(item, {{"id", 's'},
                                {"name", 's'},
                                {"description", 's'},
                                {"category", 's'},
                                {"version", 's'},
                                {"status", 'n'},
                                {"is_free", 'b'},
                                {"price", 'n'},
                                {"created_at", 's'},
                                {"updated_at", 's'},
                                {"author", 's'},
                                {"tags", 'a'},
                                {"versions", 'a'},
                                {"offline_type", 's'}});
            for (const QJsonValue& version : item.value("versions").toArray())
                VERIFY_SHAPE(version.toObject(), {{"id", 's'},
                                                  {"assistant_id", 's'},
                                                  {"version", 's'},
                                                  {"version_code", 'n'},
                                                  {"file_size", 'n'},
                                                  {"created_at", 's'}});
            // The price list occurs in two forms: a JSON array, or a text that itself contains a
            // JSON array. The text has to be parsed a second time to be checked. Other values,
            // such as an absent field or an empty array, are allowed but do not count towards
            // either form.
            const QJsonValue pricing = item.value("pricing_config");
            if (pricing.isArray() && !pricing.toArray().isEmpty())
                sawArrayPricing = true;
            if (pricing.isString()) {
                sawTextPricing = true;
                QVERIFY(QJsonDocument::fromJson(pricing.toString().toUtf8()).isArray());
            }
            offlineTypes.insert(item.value("offline_type").toString());
            ids.insert(item.value("id").toString());
        }
        if (page >= answer.data().value("total_pages").toInt())
            break;
    }
    QVERIFY(total >= 45);
    // The set drops repeated ids, so it equals the total only when paging neither repeats nor
    // skips an entry. If one of 45 entries came twice and another not at all, the set would hold
    // 44.
    QCOMPARE(ids.size(), total);
    QVERIFY(sawArrayPricing && sawTextPricing);
    QCOMPARE(offlineTypes, (QSet<QString>{"online", "normal", "force"}));

    const Answer tags = send("GET", "/api/v1/assistants/tags", {}, m_token);
    QCOMPARE(tags.code(), 0);
    QVERIFY(tags.data().value("tags").toArray().size() >= 6);
    VERIFY_SHAPE(tags.data().value("tags").toArray().first().toObject(), {{"id", 's'}, {"name", 's'}});

    // The detail is not a list item with more keys: it has a current_version object, and
    // created_at and updated_at are numbers where the list gives text.
    const Answer detail = send("GET", "/api/v1/assistants/isle-farm", {}, m_token);
    QCOMPARE(detail.code(), 0);
    VERIFY_SHAPE(detail.data(), {{"id", 's'},
                                 {"name", 's'},
                                 {"description", 's'},
                                 {"category", 's'},
                                 {"current_version", 'o'},
                                 {"download_count", 'n'},
                                 {"rating", 'n'},
                                 {"rating_count", 'n'},
                                 {"is_free", 'b'},
                                 {"price", 'n'},
                                 {"duration_options", 'a'},
                                 {"created_at", 'n'},
                                 {"updated_at", 'n'}});
    VERIFY_SHAPE(detail.data().value("current_version").toObject(),
                 {{"id", 's'}, {"version", 's'}, {"size", 'n'}, {"download_url", 's'}, {"released_at", 'n'}});
    QCOMPARE(send("GET", "/api/v1/assistants/no-such-assistant", {}, m_token).code(), 4001);

    // Download information: absolute for some assistants, a bare path for others; never for one the user
    // may not use.
    QSet<bool> absolute;
    for (const QString& id : {QStringLiteral("demo-assistant"), QStringLiteral("isle-farm")}) {
        const Answer info =
            send("GET", QStringLiteral("/api/v1/assistants/%1/download").arg(id), {}, m_token);
        QCOMPARE(info.code(), 0);
        VERIFY_SHAPE(info.data(),
                     {{"download_url", 's'}, {"file_size", 'n'}, {"file_md5", 's'}, {"version_code", 'n'}});
        // Stores true for a full address and false for a bare path. With two assistants, a set of
        // size 2 means that each form occurred once.
        absolute.insert(info.data().value("download_url").toString().startsWith(QLatin1String("https://")));
    }
    QCOMPARE(absolute.size(), 2);
    QCOMPARE(send("GET", "/api/v1/assistants/isle-dungeon/download", {}, m_token).code(), 2004); // expired
    QCOMPARE(send("GET", "/api/v1/assistants/isle-event/download", {}, m_token).code(),
             2004); // favorited only
}

void tst_DevServerSmoke::packageAnswersHeadRangesAndRealMd5() {
    // If the package file cannot be opened, expected stays empty and only this direct comparison
    // is left out. The digest of the downloaded bytes is still checked further down.
    QFile package(DevServerOptions::defaultPackageFile());
    const QByteArray expected = package.open(QIODevice::ReadOnly) ? package.readAll() : QByteArray();
    QVERIFY(!m_server->packageMd5().isEmpty());
    if (!expected.isEmpty())
        QCOMPARE(m_server->packageMd5(), md5(expected));

    const Answer info = send("GET", "/api/v1/assistants/demo-assistant/download", {}, m_token);
    QString url = info.data().value("download_url").toString();
    if (url.startsWith(QLatin1Char('/')))
        url.prepend(m_server->baseUrl().toString());

    // No token is sent with the package requests: the ticket inside the address is what admits
    // them.
    const Answer head = send("HEAD", url);
    QCOMPARE(head.status, 200);
    QVERIFY(head.body.isEmpty());
    QVERIFY(head.header("Content-Disposition").contains(".exe") ||
            head.header("Content-Type").contains("application/x-msdownload"));
    // HEAD must announce the size the download information gave. JSON numbers are read as doubles,
    // which hold whole numbers exactly up to 2^53, far beyond a file size here.
    QCOMPARE(head.header("Content-Length").toLongLong(), qint64(info.data().value("file_size").toDouble()));

    const Answer whole = send("GET", url);
    QCOMPARE(whole.status, 200);
    QCOMPARE(md5(whole.body), info.data().value("file_md5").toString());

    // Byte positions count from 0 and a range includes both ends, so 10-19 is ten bytes, the same
    // as mid(10, 10).
    const Answer range = send("GET", url, {}, {}, {{"Range", "bytes=10-19"}});
    QCOMPARE(range.status, 206);
    QCOMPARE(range.body, whole.body.mid(10, 10));
    QCOMPARE(range.header("Content-Range"), "bytes 10-19/" + QByteArray::number(whole.body.size()));
    // A range without an end runs to the last byte. For a package of 1000 bytes this asks for
    // 995-, which is bytes 995 to 999, the last five.
    const Answer tail =
        send("GET", url, {}, {}, {{"Range", "bytes=" + QByteArray::number(whole.body.size() - 5) + "-"}});
    QCOMPARE(tail.body, whole.body.right(5));
    // The start lies beyond the end of the file, so there is nothing to send and the answer is
    // 416. This holds as long as the package is smaller than 999999999 bytes.
    QCOMPARE(send("GET", url, {}, {}, {{"Range", "bytes=999999999-"}}).status, 416);

    // A package URL without a valid ticket is refused.
    QUrl forged(url);
    // setQuery replaces the whole query, so the real ticket is gone while the path stays right.
    // The 403 is then about the ticket and not about an unknown file.
    forged.setQuery(QStringLiteral("ticket=forged"));
    QCOMPARE(send("GET", forged.toString()).status, 403);
}

void tst_DevServerSmoke::ownListAddAndRemove() {
    const Answer list = send("GET", "/api/v1/users/me/assistants?page=1&page_size=20", {}, m_token);
    QCOMPARE(list.code(), 0);
    VERIFY_SHAPE(list.data(), {{"items", 'a'}, {"total", 'n'}, {"page", 'n'}, {"page_size", 'n'}});
    QSet<QString> statuses;
    for (const QJsonValue& value : list.data().value("items").toArray()) {
        const QJsonObject item = value.toObject();
        VERIFY_SHAPE(
            item,
            {{"id", 's'}, {"assistant", 'o'}, {"status", 's'}, {"can_use_now", 'b'}, {"created_at", 'n'}});
        VERIFY_SHAPE(item.value("assistant").toObject(),
                     {{"id", 's'}, {"name", 's'}, {"version", 's'}, {"status", 'n'}});
        statuses.insert(item.value("status").toString());
    }
    // Compared for equality, so the demo user's list must show these four states and no other.
    // This works because the test runs before the ones that buy something.
    QCOMPARE(statuses, (QSet<QString>{"favorited", "active", "purchased", "expired"}));

    // Adding to the list needs the user's id in the body, and it must be that of the signed-in
    // user: the same request with another user's id gets 2004. An unknown assistant gets 4001.
    const Answer me = send("GET", "/api/v1/auth/me", {}, m_token);
    const QString userId = me.data().value("id").toString();
    QCOMPARE(send("POST", "/api/v1/users/me/assistants",
                  {{"user_id", userId}, {"assistant_id", "atrium-daily"}}, m_token)
                 .code(),
             0);
    QCOMPARE(send("POST", "/api/v1/users/me/assistants",
                  {{"user_id", "u-member01"}, {"assistant_id", "atrium-daily"}}, m_token)
                 .code(),
             2004);
    QCOMPARE(send("POST", "/api/v1/users/me/assistants", {{"user_id", userId}, {"assistant_id", "missing"}},
                  m_token)
                 .code(),
             4001);
    // The test controls read the same list by the user's name.
    const QString ownIdsPath = QStringLiteral("/__test__/user-assistants/") + DevServer::demoUsername;
    // Asks the server afresh on each call, so it can be used before and after the removal. It
    // sends no token, since the test controls find the user by the name in the path.
    const auto ownIds = [this, ownIdsPath] { return send("GET", ownIdsPath).json.value("data").toArray(); };
    QVERIFY(ownIds().contains(QJsonValue(QStringLiteral("atrium-daily"))));
    QCOMPARE(send("GET", "/__test__/user-assistants/nobody").json.value("message").toString(),
             QStringLiteral("目标不存在"));
    // Counted while atrium-daily is still in the list. If before is 9, removing that entry leaves
    // 8 and removing isle-farm leaves 7, hence before - 1 and then before - 2.
    const int before = send("GET", "/api/v1/users/me/assistants", {}, m_token).data().value("total").toInt();
    QCOMPARE(send("DELETE", "/api/v1/users/me/assistants/atrium-daily", {}, m_token).code(), 0);
    QCOMPARE(send("GET", "/api/v1/users/me/assistants", {}, m_token).data().value("total").toInt(),
             before - 1);
    QVERIFY(!ownIds().contains(QJsonValue(QStringLiteral("atrium-daily"))));

    // Removing a bought assistant keeps the purchase: adding it again brings back its paid time.
    QCOMPARE(send("DELETE", "/api/v1/users/me/assistants/isle-farm", {}, m_token).code(), 0);
    QCOMPARE(send("GET", "/api/v1/users/me/assistants", {}, m_token).data().value("total").toInt(),
             before - 2);
    // A purchase alone is not enough: while the assistant is off the user's list, no SDK token is
    // issued for it.
    QCOMPARE(send("POST", "/api/v1/auth/sdk-token", {{"assistant_id", "isle-farm"}}, m_token).code(), 2004);
    const Answer readded = send("POST", "/api/v1/users/me/assistants",
                                {{"user_id", userId}, {"assistant_id", "isle-farm"}}, m_token);
    QCOMPARE(readded.data().value("status").toString(), QStringLiteral("purchased"));
    // Here expires_at is a number of seconds since 1970, so it is compared with the current time
    // in seconds. A later time shows that the paid period came back and did not start as expired.
    QVERIFY(readded.data().value("expires_at").toInteger() > QDateTime::currentSecsSinceEpoch());
}

void tst_DevServerSmoke::captchaCodesBindingAndPasswordReset() {
    // Two captchas are needed because the image comes in two forms, with and without the data URL
    // prefix. The != further down demands that exactly one of this pair has it.
    const Answer first = send("GET", "/api/v1/captcha");
    const Answer second = send("GET", "/api/v1/captcha");
    QStringList images;
    for (const Answer& captcha : {first, second}) {
        QCOMPARE(captcha.code(), 0);
        VERIFY_SHAPE(captcha.data(), {{"captcha_id", 's'}, {"image", 's'}, {"expire_seconds", 'n'}});
        images << captcha.data().value("image").toString();
    }
    QVERIFY(images[0].startsWith(QLatin1String("data:image/png;base64,")) !=
            images[1].startsWith(QLatin1String("data:image/png;base64,")));
    // The loop takes a copy of each text because remove() changes it. Where there is no prefix,
    // remove() does nothing, so both forms end up as bare Base64 that must decode to the PNG
    // signature.
    for (QString image : images) {
        image.remove(QStringLiteral("data:image/png;base64,"));
        QVERIFY(QByteArray::fromBase64(image.toLatin1()).startsWith("\x89PNG\r\n\x1a\n"));
    }

    // The attempt with this captcha is wrong on purpose. It must answer 4301 and also use the
    // captcha up, which shows in the server no longer having an answer for it.
    const QString captchaId = first.data().value("captcha_id").toString();
    QCOMPARE(send("POST", "/api/v1/users/me/send-email-code",
                  {{"email", "smoke@example.com"}, {"captcha_id", captchaId}, {"captcha_code", "wrong"}},
                  m_token)
                 .code(),
             4301);
    // A captcha is used up by any attempt, right or wrong.
    const QString answerForSpent = m_server->captchaAnswer(captchaId);
    QVERIFY(answerForSpent.isEmpty());

    // Each request for a code uses up one captcha, so each needs a new one. The answer is read
    // straight from the server object, since the test cannot read the image.
    auto freshCaptcha = [this] {
        const QString id = send("GET", "/api/v1/captcha").data().value("captcha_id").toString();
        return qMakePair(id, m_server->captchaAnswer(id));
    };
    auto [id1, answer1] = freshCaptcha();
    QCOMPARE(send("POST", "/api/v1/users/me/send-email-code",
                  {{"email", "smoke@example.com"}, {"captcha_id", id1}, {"captcha_code", answer1}}, m_token)
                 .code(),
             0);
    // lastCode is looked up by the address the code was sent to, an email address here and a phone
    // number further down.
    const QString code = m_server->lastCode("smoke@example.com");
    QCOMPARE(code.size(), 6);
    // A new and correct captcha does not help: asking again at once for the same address answers
    // 4201. The code already sent stays valid, as the binding below shows.
    auto [id2, answer2] = freshCaptcha();
    QCOMPARE(send("POST", "/api/v1/users/me/send-email-code",
                  {{"email", "smoke@example.com"}, {"captcha_id", id2}, {"captcha_code", answer2}}, m_token)
                 .code(),
             4201);
    // A wrong guess does not use the code up, for the right one binds the address straight
    // afterwards.
    QCOMPARE(send("POST", "/api/v1/users/me/bind-email",
                  {{"email", "smoke@example.com"}, {"verify_code", "000000"}}, m_token)
                 .code(),
             4101);
    QCOMPARE(send("POST", "/api/v1/users/me/bind-email",
                  {{"email", "smoke@example.com"}, {"verify_code", code}}, m_token)
                 .code(),
             0);
    QCOMPARE(send("GET", "/api/v1/auth/me", {}, m_token).data().value("email").toString(),
             QStringLiteral("smoke@example.com"));

    // The captcha is right, so the refusal with 4102 is about the number, which belongs to another
    // account. The next request differs only in its number and its own new captcha, and it
    // succeeds.
    auto [id3, answer3] = freshCaptcha();
    QCOMPARE(
        send("POST", "/api/v1/users/me/send-phone-code",
             {{"phone", "+8613800138001"}, {"captcha_id", id3}, {"captcha_code", answer3}, {"scene", "bind"}},
             m_token)
            .code(),
        4102); // member01's number
    auto [id4, answer4] = freshCaptcha();
    QCOMPARE(
        send("POST", "/api/v1/users/me/send-phone-code",
             {{"phone", "+8613912345678"}, {"captcha_id", id4}, {"captcha_code", answer4}, {"scene", "bind"}},
             m_token)
            .code(),
        0);
    QCOMPARE(send("POST", "/api/v1/users/me/bind-phone",
                  {{"phone", "+8613912345678"}, {"verify_code", m_server->lastCode("+8613912345678")}},
                  m_token)
                 .code(),
             0);

    // Removing the address asks for the password and not for a code. The wrong password comes
    // first and must leave the binding in place, or the second call would have nothing to remove.
    QCOMPARE(send("POST", "/api/v1/users/me/unbind-email", {{"password", md5("wrong")}}, m_token).code(),
             3003);
    QCOMPARE(
        send("POST", "/api/v1/users/me/unbind-email", {{"password", md5(DevServer::demoPassword)}}, m_token)
            .code(),
        0);

    // Password reset by phone (captcha required) for the account registered earlier in this run.
    const QString token = signIn("member01", "member123");
    // This session is opened before the reset so that the test can show the reset ending it.
    QVERIFY(!token.isEmpty());
    auto [id5, answer5] = freshCaptcha();
    // No token is sent: somebody who forgot the password cannot sign in, so the captcha and the
    // code sent to the phone take the place of a session.
    QCOMPARE(send("POST", "/api/v1/auth/send-reset-code",
                  {{"captcha_id", id5}, {"captcha_code", answer5}, {"phone", "+8613800138001"}})
                 .code(),
             0);
    const QString resetCode = m_server->lastCode("+8613800138001");
    QCOMPARE(send("POST", "/api/v1/auth/reset-password",
                  {{"code", resetCode}, {"new_password", md5("member456")}, {"phone", "+8613800138001"}})
                 .code(),
             0);
    QCOMPARE(send("GET", "/api/v1/auth/me", {}, token).code(), 2001); // sessions ended by the reset
    // Both directions are checked: the old password no longer signs in and the new one does. The
    // later sign-ins in this run would have to use member456.
    QVERIFY(signIn("member01", "member123").isEmpty());
    QVERIFY(!signIn("member01", "member456").isEmpty());
    QCOMPARE(send("POST", "/api/v1/auth/reset-password",
                  {{"code", resetCode}, {"new_password", md5("again123")}, {"phone", "+8613800138001"}})
                 .code(),
             4101); // a code works once
}

// An SDK token is given only for an assistant that is in the user's own list and can be used now.
// One that exists but fails this gets 2004, and an unknown id gets 4001.
void tst_DevServerSmoke::sdkTokenOnlyForUsableOwnAssistants() {
    const Answer issued =
        send("POST", "/api/v1/auth/sdk-token", {{"assistant_id", "demo-assistant"}}, m_token);
    QCOMPARE(issued.code(), 0);
    VERIFY_SHAPE(issued.data(),
                 {{"assistant_id", 's'}, {"access_token", 's'}, {"refresh_token", 's'}, {"expires_at", 's'}});
    // At this point isle-event is only a favourite. The same request succeeds at the end of the
    // next test, after the assistant has been paid for, so the two tests must keep their order.
    QCOMPARE(send("POST", "/api/v1/auth/sdk-token", {{"assistant_id", "isle-event"}}, m_token).code(), 2004);
    QCOMPARE(send("POST", "/api/v1/auth/sdk-token", {{"assistant_id", "northriver-dungeon"}}, m_token).code(),
             2004); // forced
    QCOMPARE(send("POST", "/api/v1/auth/sdk-token", {{"assistant_id", "missing"}}, m_token).code(), 4001);
}

// The steps build on one another: the demo user starts without a membership, pays for one, and
// then places further orders. The expected history size and number of paid orders depend on
// exactly these steps, so a paid order added here changes the totals below.
void tst_DevServerSmoke::membershipOrdersAndPayments() {
    const Answer plans = send("GET", "/api/v1/memberships/plans", {}, m_token);
    QCOMPARE(plans.code(), 0);
    const QJsonArray planList = plans.data().value("plans").toArray();
    QCOMPARE(planList.size(), 3);
    for (const QJsonValue& plan : planList)
        VERIFY_SHAPE(plan.toObject(), {{"id", 's'},
                                       {"name", 's'},
                                       {"type", 's'},
                                       {"duration_days", 'n'},
                                       {"price", 'n'},
                                       {"features", 'a'}});
    // A missing field would read as false as well. The real proof is the pair: false here, and
    // true after the payment further down.
    QCOMPARE(send("GET", "/api/v1/memberships/status", {}, m_token).data().value("is_active").toBool(),
             false);

    const Answer methods = send("GET", "/api/v1/payment-methods", {}, m_token);
    QCOMPARE(methods.code(), 0);
    QSet<QString> types;
    for (const QJsonValue& m : methods.data().value("items").toArray()) {
        VERIFY_SHAPE(m.toObject(), {{"id", 's'}, {"name", 's'}, {"method_type", 's'}, {"is_enabled", 'b'}});
        types.insert(m.toObject().value("method_type").toString());
    }
    QVERIFY(types.contains("qr_code") && types.contains("browser"));

    const Answer subscribed =
        send("POST", "/api/v1/memberships/subscribe", {{"plan_id", "plan-monthly"}}, m_token);
    QCOMPARE(subscribed.code(), 0);
    VERIFY_SHAPE(subscribed.data(),
                 {{"order_id", 's'}, {"order_no", 's'}, {"plan_id", 's'}, {"amount", 'n'}});
    QCOMPARE(subscribed.data().value("amount").toDouble(), 30.0);
    const QString orderNo = subscribed.data().value("order_no").toString();
    const QString userId = send("GET", "/api/v1/auth/me", {}, m_token).data().value("id").toString();
    // Builds payments for the one subscription order, varying only the amount and the method.
    // Amounts are in fen here while the order gave yuan: 30.0 yuan is 3000 fen.
    auto paymentBody = [&](qint64 amount, const QString& method) {
        return QJsonObject{{"user_id", userId},          {"order_no", orderNo},
                           {"provider", "wechat"},       {"scene", "pc_scan"},
                           {"amount", amount},           {"description", "订阅星梭工坊-月卡会员"},
                           {"payment_method_id", method}};
    };
    // An amount that differs from the order's is refused, so a client cannot set its own price.
    // The next request has the right amount and fails on the payment method alone.
    QCOMPARE(send("POST", "/api/v1/payments", paymentBody(1, "pm-wechat-qr"), m_token).code(), 1001);
    QCOMPARE(send("POST", "/api/v1/payments", paymentBody(3000, "pm-unionpay"), m_token).code(), 1001);
    const Answer qr = send("POST", "/api/v1/payments", paymentBody(3000, "pm-wechat-qr"), m_token);
    QCOMPARE(qr.code(), 0);
    VERIFY_SHAPE(qr.data(), {{"payment_id", 's'},
                             {"order_no", 's'},
                             {"status", 's'},
                             {"amount", 'o'},
                             {"qr_code", 's'},
                             {"prepay_params", 'o'},
                             {"expires_at", 's'}});
    VERIFY_SHAPE(qr.data().value("amount").toObject(), {{"fen", 'n'}, {"yuan", 'n'}, {"display", 's'}});
    const QString qrPaymentId = qr.data().value("payment_id").toString();
    // Cancelling ends only this payment. The order stays open, and the browser payment below uses
    // the same order number.
    QCOMPARE(send("DELETE", "/api/v1/payments/" + qrPaymentId, {}, m_token).code(), 0);
    QCOMPARE(send("GET", "/api/v1/payments/" + qrPaymentId + "/status", {}, m_token)
                 .data()
                 .value("status")
                 .toString(),
             QStringLiteral("cancelled"));

    const Answer browser = send("POST", "/api/v1/payments", paymentBody(3000, "pm-alipay-web"), m_token);
    QCOMPARE(browser.code(), 0);
    const QJsonObject prepay = browser.data().value("prepay_params").toObject();
    QCOMPARE(prepay.value("pay_type").toString(), QStringLiteral("browser"));
    const QString payUrl = prepay.value("pay_url").toString();
    QVERIFY(payUrl.startsWith(m_server->baseUrl().toString() + "/pay/"));
    // Opened without a token, as a separate browser would open it. Looking at the page must not
    // pay: the status afterwards is still pending.
    const Answer page = send("GET", payUrl);
    QCOMPARE(page.status, 200);
    QVERIFY(QString::fromUtf8(page.body).contains(QStringLiteral("确认支付")));
    const QString paymentId = browser.data().value("payment_id").toString();
    const Answer pending = send("GET", "/api/v1/payments/" + paymentId + "/status", {}, m_token);
    VERIFY_SHAPE(pending.data(), {{"payment_id", 's'}, {"order_no", 's'}, {"status", 's'}});
    QCOMPARE(pending.data().value("status").toString(), QStringLiteral("pending"));
    // Does what the page's confirm button stands for. Only this step moves the payment from
    // pending to success and, with it, the order to paid.
    QCOMPARE(send("POST", payUrl + "/confirm").status, 200);
    QCOMPARE(send("GET", "/api/v1/payments/" + paymentId + "/status", {}, m_token)
                 .data()
                 .value("status")
                 .toString(),
             QStringLiteral("success"));
    // A paid order cannot be paid a second time (6002), and a payment that went through can no
    // longer be cancelled (6004).
    QCOMPARE(send("POST", "/api/v1/payments", paymentBody(3000, "pm-wechat-qr"), m_token).code(), 6002);
    QCOMPARE(send("DELETE", "/api/v1/payments/" + paymentId, {}, m_token).code(), 6004);

    const Answer status = send("GET", "/api/v1/memberships/status", {}, m_token);
    QCOMPARE(status.data().value("is_active").toBool(), true);
    VERIFY_SHAPE(status.data(),
                 {{"status", 's'}, {"end_date", 's'}, {"expires_at", 'n'}, {"remaining_days", 'n'}});
    QCOMPARE(send("GET", "/api/v1/auth/me", {}, m_token).data().value("is_member").toBool(), true);
    // Here data is the array itself and not an object with a list inside, so it is read from json.
    // One entry is expected, for the one membership payment that went through.
    const Answer history = send("GET", "/api/v1/memberships/history?limit=100", {}, m_token);
    QCOMPARE(history.json.value("data").toArray().size(), 1);
    VERIFY_SHAPE(history.json.value("data").toArray().first().toObject(), {{"id", 's'},
                                                                           {"user_id", 's'},
                                                                           {"membership_type", 's'},
                                                                           {"action", 's'},
                                                                           {"order_no", 's'},
                                                                           {"amount", 'n'},
                                                                           {"started_at", 'n'},
                                                                           {"expired_at", 'n'},
                                                                           {"created_at", 'n'}});
    // The body contradicts itself on purpose: the plan is quarterly and the type says yearly. The
    // server must go by the plan. This creates an order that is never paid, so it does not count
    // among the paid ones below.
    const Answer renew = send("POST", "/api/v1/memberships/renew",
                              {{"plan_id", "plan-quarterly"}, {"membership_type", "yearly"}}, m_token);
    QCOMPARE(renew.code(), 0);
    VERIFY_SHAPE(renew.data(), {{"order_id", 's'},
                                {"order_no", 's'},
                                {"membership_type", 's'},
                                {"amount", 'n'},
                                {"new_expires_at", 'n'}});
    QCOMPARE(renew.data().value("membership_type").toString(), QStringLiteral("quarterly")); // from the plan

    // Assistant order: the price comes from the catalogue, not the client.
    const Answer order =
        send("POST", "/api/v1/orders",
             {{"assistant_id", "isle-event"}, {"duration_days", 30}, {"payment_method", "wechat"}}, m_token);
    QCOMPARE(order.code(), 0);
    VERIFY_SHAPE(order.data(), {{"id", 's'},
                                {"order_no", 's'},
                                {"user_id", 's'},
                                {"type", 's'},
                                {"status", 's'},
                                {"total_amount", 'n'},
                                {"assistant", 'o'}});
    // The same assistant was accepted with 30 days just above, so 31 is refused because it is not
    // an offered duration.
    QCOMPARE(send("POST", "/api/v1/orders", {{"assistant_id", "isle-event"}, {"duration_days", 31}}, m_token)
                 .code(),
             1001);
    QCOMPARE(send("POST", "/api/v1/orders", {{"assistant_id", "northriver-dungeon"}, {"duration_days", 30}},
                  m_token)
                 .code(),
             1001); // delisted
    // With nothing to pay, the order is complete at once: it is paid without any payment request.
    const Answer freeOrder =
        send("POST", "/api/v1/orders", {{"assistant_id", "demo-assistant"}, {"duration_days", 7}}, m_token);
    QCOMPARE(freeOrder.data().value("total_amount").toDouble(), 0.0);
    QCOMPARE(freeOrder.data().value("status").toString(), QStringLiteral("paid"));

    // The price for 30 days is taken from the order above and not written out, so a new catalogue
    // price does not fail the test. The 30.0 is the monthly plan in yuan.
    const Answer combo =
        send("POST", "/api/v1/orders/combo",
             {{"plan_id", "plan-monthly"}, {"assistant_id", "isle-event"}, {"duration_days", 30}}, m_token);
    QCOMPARE(combo.code(), 0);
    QCOMPARE(combo.data().value("type").toString(), QStringLiteral("combo"));
    QCOMPARE(combo.data().value("total_amount").toDouble(),
             30.0 + order.data().value("total_amount").toDouble());

    // Subscription, renewal, assistant, free and combo orders were accepted above. Only the
    // subscription and the free one are paid, which makes the total 2.
    const Answer paidOrders = send("GET", "/api/v1/orders?page=1&page_size=100&status=paid", {}, m_token);
    QCOMPARE(paidOrders.code(), 0);
    VERIFY_SHAPE(paidOrders.data(), {{"orders", 'a'}, {"total", 'n'}, {"page", 'n'}, {"page_size", 'n'}});
    QCOMPARE(paidOrders.data().value("total").toInt(), 2); // the paid subscription and the free order
    for (const QJsonValue& o : paidOrders.data().value("orders").toArray()) {
        VERIFY_SHAPE(o.toObject(),
                     {{"id", 's'}, {"order_no", 's'}, {"type", 's'}, {"status", 's'}, {"total_amount", 'n'}});
        QCOMPARE(o.toObject().value("status").toString(), QStringLiteral("paid"));
    }
    const Answer detail = send("GET", "/api/v1/orders/" + order.data().value("id").toString(), {}, m_token);
    QCOMPARE(detail.code(), 0);
    // The order detail gives the amount in fen, while the answer to placing the order gave yuan:
    // 12.5 there would be 1250 here. QCOMPARE allows for tiny rounding differences between
    // doubles, so the multiplication by 100 is harmless.
    QCOMPARE(detail.data().value("total_amount").toDouble(),
             order.data().value("total_amount").toDouble() * 100);
    // Knowing an id must not be enough. Another signed-in user gets 6001 both for the order and
    // for the payment.
    const QString otherToken = signIn("fresh001", "fresh123");
    QCOMPARE(send("GET", "/api/v1/orders/" + order.data().value("id").toString(), {}, otherToken).code(),
             6001);
    QCOMPARE(send("GET", "/api/v1/payments/" + paymentId + "/status", {}, otherToken).code(), 6001);

    // Paying the assistant order puts it in the user's list as purchased.
    const Answer pay = send("POST", "/api/v1/payments",
                            {{"user_id", userId},
                             {"order_no", order.data().value("order_no").toString()},
                             {"amount", qRound64(order.data().value("total_amount").toDouble() * 100)},
                             {"payment_method_id", "pm-wechat-qr"}},
                            m_token);
    // Settles the payment from the server's side, since a QR payment has no page the test could
    // confirm. It returns false if the payment cannot be marked, which also catches a failed
    // request above, whose payment id would be empty.
    QVERIFY(m_server->markPaymentPaid(pay.data().value("payment_id").toString()));
    QCOMPARE(send("POST", "/api/v1/auth/sdk-token", {{"assistant_id", "isle-event"}}, m_token).code(), 0);
}

void tst_DevServerSmoke::clientUpdateConfigFeedbackAndAnalytics() {
    // The client reports version code 1. No update is offered until setClientUpdate announces code
    // 120, and then the same query must answer differently.
    const QString query =
        QStringLiteral("/api/v1/client/check-update?platform=windows&version=1.0.0&version_code=1");
    QCOMPARE(send("GET", query, {}, m_token).data().value("has_update").toBool(), false);
    m_server->setClientUpdate(QStringLiteral("1.2.0"), 120, true);
    const Answer update = send("GET", query, {}, m_token);
    QCOMPARE(update.code(), 0);
    VERIFY_SHAPE(update.data(), {{"has_update", 'b'},
                                 {"is_force_update", 'b'},
                                 {"latest_version", 's'},
                                 {"download_url", 's'},
                                 {"file_size", 'n'},
                                 {"md5", 's'},
                                 {"sha256", 's'},
                                 {"release_notes", 's'},
                                 {"publish_date", 's'}});
    QVERIFY(update.data().value("is_force_update").toBool());
    // The installer is fetched without a token from the address just given, and its bytes must
    // match the digest in the same answer.
    const Answer installer = send("GET", update.data().value("download_url").toString());
    QCOMPARE(installer.status, 200);
    QCOMPARE(md5(installer.body), update.data().value("md5").toString());

    const Answer config = send("GET", "/api/v1/client/system-config?category=system", {}, m_token);
    QCOMPARE(config.code(), 0);
    // The configuration arrives as a list of key and value entries, not as one object. Putting it
    // into a hash makes the checks independent of the order of the entries.
    QHash<QString, QString> values;
    for (const QJsonValue& entry : config.data().value("configs").toArray())
        values.insert(entry.toObject().value("config_key").toString(),
                      entry.toObject().value("config_value").toString());
    // Each of these addresses must lead back to this server and answer without a token. The key is
    // passed as the message so that a failure names the entry.
    for (const char* key :
         {"system.user_agreement", "system.privacy_policy", "system.customer_service.url"}) {
        QVERIFY2(values.value(key).startsWith(m_server->baseUrl().toString()), key);
        QCOMPARE(send("GET", values.value(key)).status, 200);
    }
    QVERIFY(!values.value("system.customer_service.description").isEmpty());

    // The eight signature bytes followed by 64 bytes of filler are no real picture, but the server
    // accepts them. It must store the 72 bytes unchanged, as the later download compares them all.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += QByteArray(64, 'x');
    const Answer uploaded = upload("/api/v1/feedback/upload", png, m_token);
    QVERIFY(uploaded.status == 200 || uploaded.status == 201);
    const QString shotUrl = uploaded.data().value("url").toString();
    QVERIFY(shotUrl.startsWith(m_server->baseUrl().toString()));
    QCOMPARE(send("GET", shotUrl).body, png);
    QCOMPARE(upload("/api/v1/feedback/upload", "#!/bin/sh\nrm -rf /\n", m_token).status, 400);

    // A valid report that refers to the screenshot uploaded above. The copy made from it further
    // down differs only in its issue type, so the 400 can only be about that.
    const QJsonObject report{{"issue_type", "runtime_error"},
                             {"description", "启动后闪退"},
                             {"frequency", "often"},
                             {"screenshot_urls", QJsonArray{shotUrl}},
                             {"timestamp", QDateTime::currentMSecsSinceEpoch()}};
    const Answer submitted = send("POST", "/api/v1/feedback", report, m_token);
    QVERIFY(submitted.status == 200 || submitted.status == 201);
    VERIFY_SHAPE(submitted.data(), {{"feedback_id", 's'}, {"message", 's'}});
    // Expects exactly one report, so no earlier test may send feedback to this server.
    QCOMPARE(m_server->feedbackReports().size(), 1);
    QJsonObject invalid = report;
    invalid.insert("issue_type", "nonsense");
    QCOMPARE(send("POST", "/api/v1/feedback", invalid, m_token).status, 400);

    // The same event is sent twice in one batch. Both copies must be kept, hence the size of 2:
    // the server does not drop duplicates.
    const QJsonObject event{{"event_name", "script_start"},
                            {"timestamp", QDateTime::currentMSecsSinceEpoch()},
                            {"source", "client"},
                            {"user_id", "demo2026"},
                            {"parameters", QJsonObject{{"script_id", "demo-assistant"}}}};
    const Answer analytics =
        send("POST", "/api/v1/analytics/events", {{"events", QJsonArray{event, event}}}, m_token);
    QCOMPARE(analytics.status, 200);
    QCOMPARE(m_server->analyticsEvents().size(), 2);
    QCOMPARE(m_server->analyticsEvents().first().toObject().value("event_name").toString(),
             QStringLiteral("script_start"));
    QCOMPARE(send("POST", "/api/v1/analytics/events", {{"events", "nope"}}, m_token).status, 400);
}

// Shows that each planned fault hits the next requests to its path and then wears off. The path is
// a plain read that normally answers code 0, so any other result comes from the fault.
void tst_DevServerSmoke::injectedFaults() {
    const QString path = QStringLiteral("/api/v1/memberships/plans");
    m_server->failNextWithStatus(path, 500);
    const Answer status = send("GET", path, {}, m_token);
    QCOMPARE(status.status, 500);
    QCOMPARE(status.code(), 9001);
    QCOMPARE(send("GET", path, {}, m_token).code(), 0); // only the next one

    // The last argument is how many requests are hit: the first two get 2002 and the third is
    // answered normally.
    m_server->failNextWithCode(path, 2002, 2);
    QCOMPARE(send("GET", path, {}, m_token).code(), 2002);
    QCOMPARE(send("GET", path, {}, m_token).code(), 2002);
    QCOMPARE(send("GET", path, {}, m_token).code(), 0);

    m_server->resetRequestCounts();
    m_server->dropNext(path);
    const Answer dropped = send("GET", path, {}, m_token);
    QVERIFY(dropped.error != QNetworkReply::NoError);
    // A count of 1 shows two things: the request had reached the server before the connection was
    // cut, and the network layer did not quietly send it again.
    QCOMPARE(m_server->requestCount("GET", path), 1);

    m_server->delayNext(path, 200);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(send("GET", path, {}, m_token).code(), 0);
    // The bound lies 50 ms below the delay asked for, so a timer that fires slightly early does
    // not fail the test.
    QVERIFY(timer.elapsed() >= 150);

    // The same controls over HTTP.
    QCOMPARE(send("POST", "/__test__/faults", {{"path", path}, {"envelope_code", 9003}}).code(), 0);
    QCOMPARE(send("GET", path, {}, m_token).code(), 9003);
    const Answer codes = send("GET", "/__test__/codes");
    QVERIFY(!codes.json.value("data").toArray().isEmpty());
}

// Runs two servers one after the other over the same folder. The second must present the same CA
// and accept the account and refresh token that the first one created.
void tst_DevServerSmoke::dataFolderKeepsCaAndStateAcrossRestarts() {
    QTemporaryDir folder;
    DevServerOptions options;
    options.dataDir = folder.path();
    const QUrl mainBase = m_base;
    const QSslConfiguration mainSsl = m_ssl;
    // Moves send to another server. The address and the CA have to change together, and
    // connections still open from before must go, or they could be reused without the new
    // settings.
    auto useServer = [this](const DevServer& server) {
        m_base = server.baseUrl();
        m_ssl = QSslConfiguration::defaultConfiguration();
        m_ssl.addCaCertificates(server.caFilePath());
        m_nam.clearConnectionCache();
    };

    QByteArray caPem;
    QString refreshToken;
    {
        // Lives only inside this block. Its end destroys the server, so the state file read below
        // is what a stopped server leaves behind, and the second one has the folder to itself.
        DevServer first(options);
        QVERIFY(first.start());
        QCOMPARE(first.caFilePath(), folder.filePath("ca.pem"));
        QFile ca(first.caFilePath());
        QVERIFY(ca.open(QIODevice::ReadOnly));
        caPem = ca.readAll();
        useServer(first);
        QCOMPARE(
            send("POST", "/api/v1/auth/register", {{"username", "keeper01"}, {"password", md5("keeper99")}})
                .code(),
            0);
        const Answer login =
            send("POST", "/api/v1/auth/login", {{"username", "keeper01"}, {"password", md5("keeper99")}});
        refreshToken = login.data().value("refresh_token").toString();
        QVERIFY(!refreshToken.isEmpty());
    }
    QFile state(folder.filePath("state.json"));
    QVERIFY(state.open(QIODevice::ReadOnly));
    const QByteArray stored = state.readAll();
    // Finding the user name proves that the account was really written. Without this check, an
    // empty file would satisfy the two absence checks that follow.
    QVERIFY(stored.contains("keeper01"));
    QVERIFY(!stored.contains(refreshToken.toLatin1()));    // only hashes of tokens are written
    QVERIFY(!stored.contains(md5("keeper99").toLatin1())); // only a salted hash of the password

    DevServer second(options);
    QVERIFY(second.start());
    QFile ca(second.caFilePath());
    QVERIFY(ca.open(QIODevice::ReadOnly));
    // A client that already holds the CA can keep using it after a restart, because the file is
    // reused and not made anew.
    QCOMPARE(ca.readAll(), caPem);
    useServer(second);
    // The token was issued by the first server, and the file holds no readable copy of it, so the
    // second one must recognise it by its stored hash.
    QCOMPARE(send("POST", "/api/v1/auth/refresh", {}, refreshToken).code(), 0);
    QCOMPARE(
        send("POST", "/api/v1/auth/login", {{"username", "keeper01"}, {"password", md5("keeper99")}}).code(),
        0);

    // Points the shared members back at the main server, which has been running all along, so that
    // a test added after this one reaches it again.
    m_base = mainBase;
    m_ssl = mainSsl;
    m_nam.clearConnectionCache();
}

QTEST_GUILESS_MAIN(tst_DevServerSmoke)
#include "tst_devserver_smoke.moc"
