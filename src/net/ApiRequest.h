#pragma once

#include "net/CancelToken.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QUrlQuery>
#include <QVariantMap>
#include <optional>

namespace tarnwick {

// One part of a multipart/form-data body. A file part names a file name; its bytes are held here so a
// request can be sent again unchanged.
struct MultipartField {
    QString name;
    QByteArray data;
    std::optional<QString> fileName;
    QByteArray contentType;
};

// One request as the services describe it: method, an absolute path below the API base URL (it begins
// with "/api/v1"), query parameters, a JSON object body or a multipart body, extra headers, and a map
// of per-request extra values ("hasRetried" marks a request re-sent after a token refresh).
struct ApiRequest {
    QByteArray method = "GET";
    QString path;
    QUrlQuery query;
    std::optional<QJsonObject> body;
    QList<MultipartField> multipart;
    QMap<QByteArray, QByteArray> headers;
    QVariantMap extra;
    // Optional: cancelling it aborts this request.
    QPointer<CancelToken> cancelToken;

    static ApiRequest get(QString path, QUrlQuery query = {}) {
        ApiRequest r;
        r.method = "GET";
        r.path = std::move(path);
        r.query = std::move(query);
        return r;
    }
    static ApiRequest post(QString path, std::optional<QJsonObject> body = std::nullopt,
                           QUrlQuery query = {}) {
        ApiRequest r;
        r.method = "POST";
        r.path = std::move(path);
        r.body = std::move(body);
        r.query = std::move(query);
        return r;
    }
    static ApiRequest del(QString path, std::optional<QJsonObject> body = std::nullopt,
                          QUrlQuery query = {}) {
        ApiRequest r;
        r.method = "DELETE";
        r.path = std::move(path);
        r.body = std::move(body);
        r.query = std::move(query);
        return r;
    }
    static ApiRequest postMultipart(QString path, QList<MultipartField> fields) {
        ApiRequest r;
        r.method = "POST";
        r.path = std::move(path);
        r.multipart = std::move(fields);
        return r;
    }

    ApiRequest& withHeader(QByteArray name, QByteArray value) {
        headers.insert(std::move(name), std::move(value));
        return *this;
    }
    // The request creates something that must not be created twice (an order, a payment): the client
    // gives it an `Idempotency-Key` that its retries and the user's repeats of the same request share.
    ApiRequest& withIdempotencyKey() {
        extra.insert(QStringLiteral("idempotent"), true);
        return *this;
    }
    ApiRequest& withCancelToken(CancelToken* token) {
        cancelToken = token;
        return *this;
    }

    bool hasRetried() const { return extra.value(QStringLiteral("hasRetried")).toBool(); }
    // A public resource that carries the session when there is one and goes without it otherwise (no
    // refresh, no sign-out): "sessionOptional" in the extra values.
    bool isSessionOptional() const { return extra.value(QStringLiteral("sessionOptional")).toBool(); }
    // Set on a session-optional request that left without a session.
    bool wentWithoutSession() const { return extra.value(QStringLiteral("withoutSession")).toBool(); }
    bool isMultipart() const { return !multipart.isEmpty(); }
    bool wantsIdempotencyKey() const { return extra.value(QStringLiteral("idempotent")).toBool(); }
    // Sending it again cannot take effect twice: a read, or a request that carries an idempotency key.
    bool isRepeatable() const {
        return method == "GET" || method == "HEAD" || headers.contains("Idempotency-Key");
    }
};

} // namespace tarnwick
