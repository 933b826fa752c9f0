#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrlQuery>
#include <functional>

struct RecordedRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    // Header names in lower case.
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;

    QByteArray authorization() const { return headers.value("authorization"); }
};

struct CannedResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    // Accept the request and never answer it.
    bool hang = false;

    static CannedResponse json(const QJsonObject& object, int status = 200);
    // {"code": code, "message": message, "data": data}
    static CannedResponse envelope(qint64 code, const QString& message = {}, const QJsonValue& data = {});
};

// An HTTPS server on a random loopback port that records every request and answers with what the test's
// handler returns.
class TestApiServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<CannedResponse(const RecordedRequest&)>;

    TestApiServer(const QSslCertificate& certificate, const QSslKey& key, QObject* parent = nullptr);

    // 0 when listening failed.
    quint16 start();
    QString baseUrl() const;
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    const QList<RecordedRequest>& requests() const { return m_requests; }
    int countPath(const QString& path) const;
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const QString& path);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    quint16 m_port = 0;
};
