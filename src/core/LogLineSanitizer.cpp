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

// Header values hold more than one word or pair ("Token abc", "a=1; sessionid=abc"): the whole value, up
// to the end of its line, is the credential.
bool isCredentialHeader(const QString& key) {
    static const QStringList headers{QStringLiteral("authorization"), QStringLiteral("proxy-authorization"),
                                     QStringLiteral("cookie"), QStringLiteral("set-cookie")};
    return headers.contains(key.toLower());
}

qsizetype lineEnd(const QString& text, qsizetype from) {
    static const QRegularExpression lineBreak(QStringLiteral("[\\r\\n]"));
    const qsizetype end = text.indexOf(lineBreak, from);
    return end < 0 ? text.size() : end;
}

// "Token abc" → "Token ": the scheme tells a reader which kind of credential was sent.
QString authScheme(const QString& value) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]*\\s+(?=\\S)"));
    return scheme.match(value).captured();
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
    // Any scheme: a proxy ("socks5://user:password@host") or a database address carries credentials the
    // same way a web address does. Schemes and keys are bounded in length, so a long run of letters (a
    // base64 blob) costs one pass, not one pass per letter.
    static const QRegularExpression url(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]{0,31}://[^\\s\"'<>]+"));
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
    // list, so "Error: {\"token\": …}" still reaches the inner pair. A quoted value runs to its closing
    // quote past escaped ones, or to the end of a line cut short; an unquoted one stops before an
    // escaped quote, which closes the string it stands in. The value of a pair whose key is not a
    // credential is searched too, so a pair quoted inside a message is still found.
    static const QRegularExpression pair(
        QStringLiteral("([\"']?)([A-Za-z][A-Za-z0-9_.-]{0,127})\\1(\\s*[:=]\\s*)"
                       "(\"(?:[^\"\\\\\\r\\n]|\\\\.)*\"?|'(?:[^'\\\\\\r\\n]|\\\\.)*'?"
                       "|(?:[^\\s,;&{}\\[\\]\"'\\\\]|\\\\(?![\"']))+)"));
    QString masked;
    last = 0;
    for (qsizetype from = 0;;) {
        const auto m = pair.match(out, from);
        if (!m.hasMatch())
            break;
        if (!isSecretKey(m.captured(2))) {
            from = m.capturedStart(4);
            continue;
        }
        const QString value = m.captured(4);
        const QString quote = value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))
                                  ? value.left(1)
                                  : QString();
        qsizetype end = m.capturedEnd(4);
        QString kept;
        if (quote.isEmpty() && isCredentialHeader(m.captured(2))) {
            end = lineEnd(out, m.capturedStart(4));
            kept = authScheme(out.mid(m.capturedStart(4), end - m.capturedStart(4)));
        }
        masked += out.mid(last, m.capturedStart(4) - last) + quote + kept + kMask + quote;
        last = end;
        from = end;
    }
    return masked + out.mid(last);
}

} // namespace tarnwick
