/*
 * Picks each API setting from the first source that offers a usable value and checks the result
 * only when asked. `resolve` gathers and tidies text; it neither rejects a bad address nor opens a
 * file. `baseUrlProblem` and `loadExtraCaCertificates` do that later and explain a problem in
 * words meant for the user.
 */
#include "net/ApiSettings.h"

#include "core/CommandLine.h"
#include "platform/Preferences.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace tarnwick {

namespace {
// A blank candidate counts as absent, so an empty environment variable does not hide a stored
// preference: {nothing, "  ", " a "} gives "a".
QString firstNonEmpty(std::initializer_list<std::optional<QString>> candidates, const QString& fallback) {
    for (const auto& c : candidates) {
        if (c && !c->trimmed().isEmpty())
            return c->trimmed();
    }
    return fallback;
}
} // namespace

ApiSettings ApiSettings::resolve(const QStringList& arguments, const QProcessEnvironment& environment,
                                 const Preferences* preferences) {
    auto fromEnv = [&](const QString& name) -> std::optional<QString> {
        if (!environment.contains(name))
            return std::nullopt;
        return environment.value(name);
    };
    auto fromPrefs = [&](const QString& key) -> std::optional<QString> {
        return preferences ? preferences->getString(key) : std::nullopt;
    };

    ApiSettings s;
    s.baseUrl = normalizeBaseUrl(firstNonEmpty(
        {commandLineOption(arguments, kBaseUrlOption), fromEnv(kBaseUrlEnv), fromPrefs(kBaseUrlPreference)},
        kDefaultBaseUrl));
    s.caFile = firstNonEmpty(
        {commandLineOption(arguments, kCaFileOption), fromEnv(kCaFileEnv), fromPrefs(kCaFilePreference)},
        QString());
    const auto splitList = [](const QString& list) {
        QStringList files;
        for (const QString& file : list.split(QDir::listSeparator(), Qt::SkipEmptyParts))
            if (!file.trimmed().isEmpty())
                files << file.trimmed();
        return files;
    };
    // Joining the repeated options and splitting them again lets one option hold a list too: with
    // ":" as separator, "a:b" and "c" give a, b and c.
    s.publisherKeyFiles =
        splitList(commandLineOptions(arguments, kPublisherKeyOption).join(QDir::listSeparator()));
    // The sources are not merged: the next one is read only when the previous one named no file.
    if (s.publisherKeyFiles.isEmpty())
        s.publisherKeyFiles = splitList(fromEnv(kPublisherKeyEnv).value_or(QString()));
    if (s.publisherKeyFiles.isEmpty())
        s.publisherKeyFiles = splitList(fromPrefs(kPublisherKeyPreference).value_or(QString()));
    return s;
}

QString ApiSettings::normalizeBaseUrl(const QString& url) {
    QString out = url.trimmed();
    while (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

std::optional<QString> ApiSettings::baseUrlProblem() const {
    // The host is tested as well because text such as "localhost" is a valid relative URL that has
    // no host.
    const QUrl url(baseUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("API 地址无效：%1\n请设置以 https:// 开头的服务器地址。").arg(baseUrl);
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return QStringLiteral(
                   "API 地址必须使用 https：%1\n客户端只通过加密连接访问服务器，请改为 https:// 开头的地址。")
            .arg(baseUrl);
    return std::nullopt;
}

Result<QList<QSslCertificate>> ApiSettings::loadExtraCaCertificates() const {
    // No configured file is a success with an empty list, unlike a file that yields no
    // certificate.
    if (caFile.isEmpty())
        return QList<QSslCertificate>();
    QFile file(caFile);
    if (!file.open(QIODevice::ReadOnly))
        return ValidationFailure(QStringLiteral("无法读取证书文件: %1").arg(caFile));
    QList<QSslCertificate> certs = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certs.isEmpty())
        return ValidationFailure(QStringLiteral("证书文件中没有有效的证书: %1").arg(caFile));
    return certs;
}

} // namespace tarnwick
