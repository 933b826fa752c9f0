/*
 * Splits a request head into its method and a list of headers, which the lookups then search by
 * lower-cased name. Repeated headers stay separate entries, so headerCount() can reveal duplicates
 * where header() returns just the first.
 */
#include "link/HttpUpgradeRequest.h"

namespace tarnwick {

std::optional<HttpUpgradeRequest> HttpUpgradeRequest::parse(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // Two spaces in a row produce an empty fourth part, so such a request line is refused.
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1."))
        return std::nullopt;
    HttpUpgradeRequest request;
    request.m_method = requestLine.at(0);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        request.m_headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return request;
}

std::optional<QByteArray> HttpUpgradeRequest::header(const QByteArray& name) const {
    const QByteArray key = name.toLower();
    for (const auto& [k, v] : m_headers) {
        if (k == key)
            return v;
    }
    return std::nullopt;
}

int HttpUpgradeRequest::headerCount(const QByteArray& name) const {
    const QByteArray key = name.toLower();
    int count = 0;
    for (const auto& [k, v] : m_headers)
        count += k == key ? 1 : 0;
    return count;
}

} // namespace tarnwick
