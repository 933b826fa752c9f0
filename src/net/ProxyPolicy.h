#pragma once

#include "net/ProxySettings.h"
#include "net/TransportError.h"

#include <QList>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QUrl>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tarnwick {

class Preferences;

// Which proxy the client's HTTP requests go through. Every network manager of the client (API calls,
// package downloads, self-update) gets the policy installed once with `applyTo`; each new request then
// asks it, so a changed setting counts from the next request on, without a restart. Loopback addresses
// are always reached directly. Nothing else is touched: the link server and the assistants' sockets on
// 127.0.0.1 never see a proxy, unlike with an application-wide proxy.
class ProxyPolicy {
public:
    // `environment` is where the all_proxy / no_proxy fallback of the system mode is read (POSIX).
    explicit ProxyPolicy(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    ~ProxyPolicy();
    ProxyPolicy(const ProxyPolicy&) = delete;
    ProxyPolicy& operator=(const ProxyPolicy&) = delete;

    // The policy the running client's managers follow.
    static ProxyPolicy& instance();

    ProxySettings settings() const;
    // Takes effect for every request started afterwards, on any thread, and is kept in the attached
    // preferences store.
    void setSettings(const ProxySettings& settings);
    // Takes the choice kept in `preferences` and keeps every later change there.
    void attachPreferences(const std::shared_ptr<Preferences>& preferences);

    // Installs the policy on `manager` (which owns what is installed). Thread-safe: a manager living on a
    // worker thread asks the policy from there.
    void applyTo(QNetworkAccessManager& manager) const;

    // The proxies a request to `url` tries, in order; a list with only NoProxy means "directly".
    QList<QNetworkProxy> proxiesFor(const QUrl& url) const;
    // The proxy a request to `url` goes through now, or nothing when it goes directly.
    std::optional<QNetworkProxy> proxyFor(const QUrl& url) const;

    // A failed reply's error as the failure of the proxy its request goes through, named by its address;
    // nothing when the error is not the proxy's or the request goes directly.
    std::optional<TransportError> proxyFailure(const QNetworkReply& reply, const QString& message) const;
    // A connection to `url` that timed out, as the proxy's time-out; nothing when it went directly.
    std::optional<TransportError> proxyTimeout(const QUrl& url, const QString& message) const;

    // 127.0.0.0/8 and ::1 (a name is not resolved here: with a proxy, the proxy resolves it).
    static bool isLoopbackHost(const QString& host);

private:
    struct State;
    class Factory;
    std::shared_ptr<State> m_state;
    std::weak_ptr<Preferences> m_preferences;
};

} // namespace tarnwick
