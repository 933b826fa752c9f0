#include "core/LogLineSanitizer.h"

#include "core/LogSanitizer.h"

#include <QRegularExpression>

namespace tarnwick {

namespace {

const QString kMask = QStringLiteral("***");

// "a=1&b=2" → "a=***&b=***"; a part without "=" is kept unless its key is a credential.
QString maskValues(const QString& part) {
    QStringList segments = part.split(QLatin1Char('&'));
    for (QString& segment : segments) {
        const qsizetype eq = segment.indexOf(QLatin1Char('='));
        if (eq >= 0)
            segment = segment.left(eq + 1) + kMask;
        else if (LogLineSanitizer::isSecretKey(segment))
            segment = kMask;
    }
    return segments.join(QLatin1Char('&'));
}

QString sanitizeUrlInLine(const QString& url) {
    QString clean = LogSanitizer::sanitizeUrl(url);
    const qsizetype hash = clean.indexOf(QLatin1Char('#'));
    QString fragment;
    if (hash >= 0) {
        fragment = clean.mid(hash + 1);
        clean.truncate(hash);
    }
    const qsizetype question = clean.indexOf(QLatin1Char('?'));
    if (question >= 0)
        clean = clean.left(question + 1) + maskValues(clean.mid(question + 1));
    if (hash >= 0)
        clean += QLatin1Char('#') + maskValues(fragment);
    return clean;
}

} // namespace

bool LogLineSanitizer::isSecretKey(const QString& key) {
    if (LogSanitizer::isSensitiveKey(key))
        return true;
    static const QStringList credentialWords{QStringLiteral("sign"),        QStringLiteral("signature"),
                                             QStringLiteral("sig"),         QStringLiteral("credential"),
                                             QStringLiteral("credentials"), QStringLiteral("passwd"),
                                             QStringLiteral("auth"),        QStringLiteral("cookie")};
    const QStringList words = LogSanitizer::splitKeyTokens(key);
    for (const QString& word : words)
        if (credentialWords.contains(word))
            return true;
    // Verification codes ("captcha_code", "sms_code", "verification_code") are credentials too, while
    // the envelope's numeric "code" is not: only keys that say what kind of code they hold are masked.
    static const QStringList codeKinds{QStringLiteral("captcha"), QStringLiteral("sms"),
                                       QStringLiteral("email"),   QStringLiteral("verification"),
                                       QStringLiteral("verify"),  QStringLiteral("phone")};
    if (words.size() > 1 && words.last() == QLatin1String("code"))
        for (const QString& kind : codeKinds)
            if (words.contains(kind))
                return true;
    return false;
}

QString LogLineSanitizer::sanitize(const QString& line) {
    static const QRegularExpression url(QStringLiteral("(?:https?|wss?)://[^\\s\"'<>]+"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    for (auto it = url.globalMatch(line); it.hasNext();) {
        const auto m = it.next();
        out += line.mid(last, m.capturedStart() - last);
        out += sanitizeUrlInLine(m.captured());
        last = m.capturedEnd();
    }
    out += line.mid(last);

    static const QRegularExpression bearer(QStringLiteral("\\b(Bearer|Basic)\\s+[A-Za-z0-9._~+/=-]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    out.replace(bearer, QStringLiteral("\\1 ") + kMask);
    static const QRegularExpression jwt(
        QStringLiteral("\\beyJ[A-Za-z0-9_-]{6,}\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*"));
    out.replace(jwt, kMask);

    // key: value pairs, quoted or not; the key decides. An unquoted value never opens an object or a
    // list, so "Error: {\"token\": …}" still reaches the inner pair.
    static const QRegularExpression pair(QStringLiteral(
        "([\"']?)([A-Za-z][A-Za-z0-9_.-]*)\\1(\\s*[:=]\\s*)(\"[^\"]*\"|'[^']*'|[^\\s,;&{}\\[\\]\"']+)"));
    QString masked;
    last = 0;
    for (auto it = pair.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        if (!isSecretKey(m.captured(2)))
            continue;
        const QString value = m.captured(4);
        const QString quote = value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))
                                  ? value.left(1)
                                  : QString();
        masked += out.mid(last, m.capturedStart(4) - last) + quote + kMask + quote;
        last = m.capturedEnd(4);
    }
    return masked + out.mid(last);
}

} // namespace tarnwick
