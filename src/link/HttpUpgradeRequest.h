#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <optional>

namespace tarnwick {

// The head of an HTTP request that may ask for a WebSocket upgrade: the request line and its headers.
class HttpUpgradeRequest {
public:
    // Parses a head that ends with an empty line; nothing when it is not a well-formed request head.
    static std::optional<HttpUpgradeRequest> parse(const QByteArray& head);

    // The value of a header (name compared case-insensitively), trimmed; nothing when absent.
    std::optional<QByteArray> header(const QByteArray& name) const;
    // How often a header occurs (name compared case-insensitively).
    int headerCount(const QByteArray& name) const;
    const QByteArray& method() const { return m_method; }

private:
    QByteArray m_method;
    QList<QPair<QByteArray, QByteArray>> m_headers;
};

} // namespace tarnwick
