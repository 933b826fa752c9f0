#pragma once

#include <QNetworkProxy>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace tarnwick {

class Preferences;

// How the client reaches the internet: directly, through the operating system's proxy setting (the
// http_proxy / https_proxy / all_proxy / no_proxy environment on Linux, the system setting on Windows), or
// through a proxy the user typed in. Kept in the preferences store.
struct ProxySettings {
    enum class Mode { None, System, Manual };
    enum class Type { Http, Socks5 };

    static inline const QString kModePreference = QStringLiteral("proxy_mode");
    static inline const QString kTypePreference = QStringLiteral("proxy_type");
    static inline const QString kHostPreference = QStringLiteral("proxy_host");
    static inline const QString kPortPreference = QStringLiteral("proxy_port");

    Mode mode = Mode::System;
    Type type = Type::Http;
    QString host;
    int port = 0;

    // Unknown or missing values fall back to the defaults (system proxy, HTTP).
    static ProxySettings load(const Preferences& preferences);
    void save(Preferences& preferences) const;

    // Why the manual proxy cannot be used, in words for the user; nothing when it can (or when the mode
    // is not manual).
    std::optional<QString> hostProblem() const;
    std::optional<QString> portProblem() const;
    bool isUsable() const { return !hostProblem() && !portProblem(); }

    // The manual proxy as Qt's value (host names are resolved by the proxy, not here).
    QNetworkProxy manualProxy() const;

    friend bool operator==(const ProxySettings&, const ProxySettings&) = default;
};

// "host:port" of a proxy (IPv6 hosts in brackets), for texts that name it.
QString proxyEndpoint(const QNetworkProxy& proxy);

} // namespace tarnwick
