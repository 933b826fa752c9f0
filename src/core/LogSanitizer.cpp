#include "core/LogSanitizer.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace tarnwick {

namespace {
const QStringList& sensitiveWords() {
    static const QStringList words{QStringLiteral("token"), QStringLiteral("password"),
                                   QStringLiteral("pwd"),   QStringLiteral("secret"),
                                   QStringLiteral("key"),   QStringLiteral("authorization")};
    return words;
}
} // namespace

QStringList LogSanitizer::splitKeyTokens(const QString& key) {
    static const QRegularExpression separators(QStringLiteral("[_\\-.]"));
    static const QRegularExpression camelBoundary(QStringLiteral("([a-z])([A-Z])"));
    QStringList words;
    for (const QString& piece : key.split(separators, Qt::SkipEmptyParts)) {
        QString marked = piece;
        marked.replace(camelBoundary, QStringLiteral("\\1_\\2"));
        for (const QString& part : marked.split(QLatin1Char('_'), Qt::SkipEmptyParts))
            words << part.toLower();
    }
    return words;
}

bool LogSanitizer::isSensitiveKey(const QString& key) {
    const QStringList words = splitKeyTokens(key);
    return std::any_of(words.begin(), words.end(),
                       [](const QString& w) { return sensitiveWords().contains(w); });
}

QString LogSanitizer::redactUnparsed(const QString& text) {
    static const QString kMask = QStringLiteral("***");
    QString head = text;
    QString fragment;
    const qsizetype hash = head.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        fragment = head.mid(hash + 1);
        head.truncate(hash);
    }
    QString query;
    const qsizetype question = head.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        query = head.mid(question + 1);
        head.truncate(question);
    }
    // "scheme://user:password@host": everything between the first ":" of the user part and the "@" goes.
    const qsizetype schemeEnd = head.indexOf(QStringLiteral("://"));
    if (schemeEnd >= 0) {
        const qsizetype authorityStart = schemeEnd + 3;
        qsizetype authorityEnd = head.indexOf(QLatin1Char('/'), authorityStart);
        if (authorityEnd < 0)
            authorityEnd = head.size();
        const qsizetype at = head.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
        if (at >= authorityStart) {
            const qsizetype colon = head.indexOf(QLatin1Char(':'), authorityStart);
            if (colon >= 0 && colon < at)
                head.remove(colon, at - colon);
        }
    }
    const auto maskValues = [](const QString& part) {
        QStringList segments = part.split(QLatin1Char('&'));
        for (QString& segment : segments) {
            const qsizetype eq = segment.indexOf(QLatin1Char('='));
            if (eq >= 0)
                segment = segment.left(eq + 1) + kMask;
            else if (isSensitiveKey(segment))
                segment = kMask;
        }
        return segments.join(QLatin1Char('&'));
    };
    QString out = head;
    if (question >= 0)
        out += QLatin1Char('?') + maskValues(query);
    if (hash >= 0)
        out += QLatin1Char('#') + maskValues(fragment);
    return out;
}

QString LogSanitizer::sanitizeUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    // Fail closed: what cannot be parsed could still carry a token, so no value of it reaches a log.
    if (!parsed.isValid())
        return redactUnparsed(url);
    const bool hasQuery = parsed.hasQuery() && !parsed.query().isEmpty();
    const QString fragment = parsed.fragment(QUrl::FullyEncoded);
    const bool hasPassword = !parsed.password().isEmpty();
    if (!hasQuery && fragment.isEmpty() && !hasPassword)
        return url;

    QUrl rebuilt = parsed;
    // A password in the authority ("https://user:secret@host") is a credential like any other.
    if (hasPassword)
        rebuilt.setPassword(QString());
    if (parsed.hasQuery()) {
        const QUrlQuery query(parsed);
        QUrlQuery kept;
        for (const auto& [k, v] : query.queryItems(QUrl::FullyEncoded)) {
            if (!isSensitiveKey(QUrl::fromPercentEncoding(k.toUtf8())))
                kept.addQueryItem(k, v);
        }
        rebuilt.setQuery(kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    if (!fragment.isEmpty()) {
        QStringList keptSegments;
        for (const QString& segment : fragment.split(QLatin1Char('&'))) {
            const QString segmentKey = segment.section(QLatin1Char('='), 0, 0);
            if (!isSensitiveKey(QUrl::fromPercentEncoding(segmentKey.toUtf8())))
                keptSegments << segment;
        }
        rebuilt.setFragment(keptSegments.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    if (!rebuilt.isValid())
        return redactUnparsed(url);
    return rebuilt.toString(QUrl::FullyEncoded);
}

} // namespace tarnwick
