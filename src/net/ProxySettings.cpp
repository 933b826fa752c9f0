/*
 * Moves the proxy choice to and from the preferences store, checks a typed-in proxy and builds the
 * Qt proxy from it. Loading has no failure result: a missing or unknown mode or type becomes a
 * default and a bad port becomes 0, so a loaded manual choice may still be incomplete. The two
 * problem checks find that out afterwards, and manualProxy() relies on them having passed.
 */
#include "net/ProxySettings.h"

#include "platform/Preferences.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace tarnwick {

namespace {
QString modeName(ProxySettings::Mode mode) {
    switch (mode) {
    case ProxySettings::Mode::None:
        return QStringLiteral("none");
    case ProxySettings::Mode::Manual:
        return QStringLiteral("manual");
    // Leaves the switch for the shared return below, so a value outside the enum is stored as
    // "system" too.
    case ProxySettings::Mode::System:
        break;
    }
    return QStringLiteral("system");
}

ProxySettings::Mode modeFromName(const QString& name) {
    if (name == QLatin1String("none"))
        return ProxySettings::Mode::None;
    if (name == QLatin1String("manual"))
        return ProxySettings::Mode::Manual;
    // Reached by "system", by the empty text of a missing entry and by unknown text; the match is
    // case-sensitive, so "None" ends here as well.
    return ProxySettings::Mode::System;
}

// A DNS name (letters, digits, hyphens and dots) or an IPv4/IPv6 address, nothing else: no scheme, no
// port, no path, no blanks.
bool isHostName(const QString& host) {
    // Addresses are tried first because the pattern below has no colon and would refuse an IPv6
    // address such as "::1".
    if (!QHostAddress(host).isNull())
        return true;
    // Each label has 1 to 63 characters and starts and ends with a letter or digit; "proxy-1.lan"
    // matches, "-proxy.lan" and "proxy:8080" do not.
    static const QRegularExpression name(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return name.match(host).hasMatch();
}
} // namespace

ProxySettings ProxySettings::load(const Preferences& preferences) {
    ProxySettings settings;
    settings.mode = modeFromName(preferences.getString(kModePreference).value_or(QString()));
    settings.type = preferences.getString(kTypePreference).value_or(QString()) == QLatin1String("socks5")
                        ? Type::Socks5
                        : Type::Http;
    settings.host = preferences.getString(kHostPreference).value_or(QString()).trimmed();
    const qint64 port = preferences.getInt(kPortPreference).value_or(0);
    // The range is tested on the 64-bit value before narrowing: 65536 or -1 becomes 0, which
    // portProblem() then reports in manual mode.
    settings.port = port > 0 && port <= 65535 ? static_cast<int>(port) : 0;
    return settings;
}

void ProxySettings::save(Preferences& preferences) const {
    preferences.setString(kModePreference, modeName(mode));
    preferences.setString(kTypePreference,
                          type == Type::Socks5 ? QStringLiteral("socks5") : QStringLiteral("http"));
    preferences.setString(kHostPreference, host.trimmed());
    preferences.setInt(kPortPreference, port);
    preferences.sync();
}

std::optional<QString> ProxySettings::hostProblem() const {
    if (mode != Mode::Manual)
        return std::nullopt;
    const QString trimmed = host.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("请输入代理服务器地址");
    if (!isHostName(trimmed))
        return QStringLiteral("地址格式不正确，请只填主机名或 IP");
    return std::nullopt;
}

std::optional<QString> ProxySettings::portProblem() const {
    if (mode != Mode::Manual)
        return std::nullopt;
    if (port < 1 || port > 65535)
        return QStringLiteral("端口须在 1–65535 之间");
    return std::nullopt;
}

// Needs a port that passed portProblem(): the cast keeps only the low 16 bits, so 65537 would turn
// into port 1.
QNetworkProxy ProxySettings::manualProxy() const {
    return QNetworkProxy(type == Type::Socks5 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
                         host.trimmed(), static_cast<quint16>(port));
}

QString proxyEndpoint(const QNetworkProxy& proxy) {
    const QString host = proxy.hostName();
    // A colon occurs only in an IPv6 host, whose own colons would blur with the port's: "::1" and
    // 8080 give "[::1]:8080".
    const bool ipv6 = host.contains(QLatin1Char(':'));
    return (ipv6 ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') +
           QString::number(proxy.port());
}

} // namespace tarnwick
