/*
 * Answers HTTPS requests on loopback with whatever the test's handler returns. Each request is
 * copied into a RecordedRequest and appended to the list, then given to the handler, then
 * announced by signal, and answered last. start() has to run before baseUrl(), which uses the port
 * it stored.
 */
#include "TestApiServer.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>

CannedResponse CannedResponse::json(const QJsonObject& object, int status) {
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

CannedResponse CannedResponse::envelope(qint64 code, const QString& message, const QJsonValue& data) {
    QJsonObject body{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    // The default argument is a null value, not an undefined one, so a call without data still
    // sends "data": null.
    if (!data.isUndefined())
        body.insert(QStringLiteral("data"), data);
    return json(body);
}

TestApiServer::TestApiServer(const QSslCertificate& certificate, const QSslKey& key, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_handler([](const RecordedRequest&) { return CannedResponse::envelope(0, QStringLiteral("成功")); }) {
    sslSetup(certificate, key);
}

quint16 TestApiServer::start() {
    // Port 0 lets the system pick a free port.
    m_port = listen(QHostAddress::LocalHost, 0);
    return m_port;
}

QString TestApiServer::baseUrl() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(m_port);
}

int TestApiServer::countPath(const QString& path) const {
    return static_cast<int>(std::count_if(m_requests.begin(), m_requests.end(),
                                          [&](const RecordedRequest& r) { return r.path == path; }));
}

bool TestApiServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    RecordedRequest recorded;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
        recorded.method = "GET";
        break;
    case QHttpServerRequest::Method::Post:
        recorded.method = "POST";
        break;
    case QHttpServerRequest::Method::Delete:
        recorded.method = "DELETE";
        break;
    default:
        recorded.method = "OTHER";
        break;
    }
    recorded.path = request.url().path();
    recorded.query = request.query();
    // Lower-case names make look-ups such as authorization() independent of the sender's spelling;
    // a repeated header keeps its last value.
    for (const auto& [name, value] : request.headers())
        recorded.headers.insert(name.toLower(), value);
    recorded.body = request.body();
    m_requests.append(recorded);

    const CannedResponse response = m_handler(recorded);
    emit requestReceived(recorded.path);
    // Returning true claims the request, so it does not reach missingHandler() and the client is
    // left waiting.
    if (response.hang)
        return true;
    makeResponder(request, socket)
        .write(response.body, response.contentType,
               static_cast<QHttpServerResponder::StatusCode>(response.status));
    return true;
}

void TestApiServer::missingHandler(const QHttpServerRequest&, QTcpSocket*) {}
