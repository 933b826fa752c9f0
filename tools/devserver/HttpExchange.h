#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

namespace tarnwick::devserver {

// One parsed request as the route handlers see it.
struct HttpRequest {
    QString method; // "GET", "POST", "HEAD", ...
    QString path;   // path as sent (percent-encoded), without query
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHostAddress remoteAddress;

    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    QString queryValue(const QString& key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
};

// One answer: either an in-memory body or a byte range of a file that is streamed to the socket.
struct HttpReply {
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString filePath; // non-empty: stream [fileOffset, fileOffset + fileLength) of this file as the body
    qint64 fileOffset = 0;
    qint64 fileLength = 0;
    bool headOnly = false; // answer a HEAD request: headers with the real length, no body
    bool unsized = false;  // no Content-Length: the body ends when the connection closes
    qint64 cutAfter = -1;  // >= 0: the body breaks off after this many bytes (a dropped download)
};

} // namespace tarnwick::devserver
