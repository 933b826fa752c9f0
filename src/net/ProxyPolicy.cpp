/*
 * Chooses the proxy for a URL and turns failures on a proxied route into proxy errors. Settings
 * live in a shared state that the policy and the factories given to network managers read, so a
 * change applies to later lookups without touching the managers. The order of choice is loopback
 * first, then the user's mode, then the system lookup and, outside Windows, the all_proxy
 * variable. The failure methods run the same lookup again to name the proxy, and answer nothing
 * when the route is direct.
 */
#include "net/ProxyPolicy.h"

#include "platform/Preferences.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QSslCipher>
#include <QSslConfiguration>

namespace tarnwick {

namespace {
// An empty list counts as direct too; a single real proxy among the entries is enough to say no.
bool goesDirectly(const QList<QNetworkProxy>& proxies) {
    for (const QNetworkProxy& proxy : proxies)
        if (proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy)
            return false;
    return true;
}

// no_proxy: comma-separated names; "*" matches every host, "example.com" and ".example.com" match the
// domain and its sub-domains, an address matches itself.
bool excludedByNoProxy(const QString& host, const QString& noProxy) {
    const QString target = host.toLower();
    for (QString entry : noProxy.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        entry = entry.trimmed().toLower();
        if (entry == QLatin1String("*"))
            return true;
        // Without its leading dot the entry is matched in both forms below; a lone "." becomes
        // empty and is skipped.
        if (entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
        if (entry.isEmpty())
            continue;
        // The dot put before the entry keeps matches on label borders: "example.com" covers
        // "api.example.com" but not "notexample.com".
        if (target == entry || target.endsWith(QLatin1Char('.') + entry))
            return true;
    }
    return false;
}

// all_proxy, which the system lookup on Linux does not read: "socks5://host:port", "http://host:port" or
// a bare "host:port" (HTTP).
std::optional<QNetworkProxy> allProxy(const QProcessEnvironment& environment, const QString& host) {
    // The lower-case name wins; the upper-case one is read only when it is unset or empty, and the
    // same goes for no_proxy below.
    QString value = environment.value(QStringLiteral("all_proxy"));
    if (value.isEmpty())
        value = environment.value(QStringLiteral("ALL_PROXY"));
    value = value.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    QString noProxy = environment.value(QStringLiteral("no_proxy"));
    if (noProxy.isEmpty())
        noProxy = environment.value(QStringLiteral("NO_PROXY"));
    if (excludedByNoProxy(host, noProxy))
        return std::nullopt;
    const QUrl url(value.contains(QStringLiteral("://")) ? value : QStringLiteral("http://") + value);
    const QString scheme = url.scheme().toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
    // The prefix test also accepts variants such as "socks5h"; schemes other than these and "http"
    // give no proxy.
    if (scheme.startsWith(QLatin1String("socks5")))
        type = QNetworkProxy::Socks5Proxy;
    else if (scheme != QLatin1String("http"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return QNetworkProxy(type, url.host(),
                         static_cast<quint16>(url.port(type == QNetworkProxy::Socks5Proxy ? 1080 : 80)));
}
// What a failed request that went through a proxy says about the proxy. Qt reports a proxy that refuses
// a tunnel as an unknown network error and one it cannot find under the target's name; before the TLS
// session stands, the only peer the client has talked to is the proxy, so those errors are the proxy's.
std::optional<ProxyProblem> proxyProblemOf(QNetworkReply::NetworkError error, bool tunnelUp) {
    switch (error) {
    case QNetworkReply::ProxyConnectionRefusedError:
        return ProxyProblem::Refused;
    case QNetworkReply::ProxyConnectionClosedError:
        return ProxyProblem::Closed;
    case QNetworkReply::ProxyNotFoundError:
        return ProxyProblem::NotFound;
    case QNetworkReply::ProxyTimeoutError:
        return ProxyProblem::Timeout;
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return ProxyProblem::AuthenticationRequired;
    case QNetworkReply::UnknownProxyError:
        return ProxyProblem::Other;
    // These errors are ambiguous: once the tunnel is up they concern the target, so they are not
    // put on the proxy.
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::UnknownNetworkError:
        return tunnelUp ? std::nullopt : std::optional(ProxyProblem::Refused);
    case QNetworkReply::HostNotFoundError:
        return tunnelUp ? std::nullopt : std::optional(ProxyProblem::NotFound);
    default:
        return std::nullopt;
    }
}
} // namespace

// The mutex guards the settings alone. The environment is filled in by the policy's constructor,
// before the state is shared, and is only read afterwards.
struct ProxyPolicy::State {
    QProcessEnvironment environment;
    mutable QMutex mutex;
    ProxySettings settings;

    // Returns a copy, so the lock is not held while proxies are looked up.
    ProxySettings current() const {
        QMutexLocker lock(&mutex);
        return settings;
    }

    QList<QNetworkProxy> proxiesFor(const QNetworkProxyQuery& query) const {
        const QList<QNetworkProxy> direct{QNetworkProxy(QNetworkProxy::NoProxy)};
        // Tested before the mode, so even a manual proxy is bypassed for the local machine.
        if (isLoopbackHost(query.peerHostName()))
            return direct;
        const ProxySettings now = current();
        switch (now.mode) {
        case ProxySettings::Mode::None:
            return direct;
        case ProxySettings::Mode::Manual:
            // Incomplete manual settings mean a direct connection, not a fall back to the system's
            // proxy.
            return now.isUsable() ? QList<QNetworkProxy>{now.manualProxy()} : direct;
        case ProxySettings::Mode::System:
            break;
        }
        QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(query);
#ifndef Q_OS_WIN
        // The system's answer has priority; all_proxy is consulted only when that answer contains
        // no real proxy.
        if (goesDirectly(proxies))
            if (const auto fallback = allProxy(environment, query.peerHostName()))
                proxies = {*fallback};
#endif
        // Callers thus get at least one entry, with NoProxy standing for a direct connection.
        return proxies.isEmpty() ? direct : proxies;
    }
};

// Owned by one manager; shares the policy's state, so it stays valid whichever is destroyed first.
class ProxyPolicy::Factory final : public QNetworkProxyFactory {
public:
    explicit Factory(std::shared_ptr<const State> state)
        : m_state(std::move(state)) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        return m_state->proxiesFor(query);
    }

private:
    std::shared_ptr<const State> m_state;
};

ProxyPolicy::ProxyPolicy(QProcessEnvironment environment)
    : m_state(std::make_shared<State>()) {
    m_state->environment = std::move(environment);
}

ProxyPolicy::~ProxyPolicy() = default;

ProxyPolicy& ProxyPolicy::instance() {
    static ProxyPolicy policy;
    return policy;
}

ProxySettings ProxyPolicy::settings() const {
    return m_state->current();
}

// Equal settings return before saving, which spares a needless write. The save happens after the
// lock is released, so lookups on other threads don't wait for it.
void ProxyPolicy::setSettings(const ProxySettings& settings) {
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->settings == settings)
            return;
        m_state->settings = settings;
    }
    if (const auto preferences = m_preferences.lock())
        settings.save(*preferences);
}

// The old preferences are detached first and the new ones attached last, so that setSettings()
// doesn't write the values just loaded back to where they came from. Passing null only detaches:
// the current settings stay in force.
void ProxyPolicy::attachPreferences(const std::shared_ptr<Preferences>& preferences) {
    m_preferences.reset();
    if (!preferences)
        return;
    setSettings(ProxySettings::load(*preferences));
    m_preferences = preferences;
}

void ProxyPolicy::applyTo(QNetworkAccessManager& manager) const {
    // The manager takes ownership of the factory and deletes it.
    manager.setProxyFactory(new Factory(m_state));
}

QList<QNetworkProxy> ProxyPolicy::proxiesFor(const QUrl& url) const {
    return m_state->proxiesFor(QNetworkProxyQuery(url));
}

// Only the first entry decides: a list that starts with a direct connection gives nothing, even if
// a proxy follows.
std::optional<QNetworkProxy> ProxyPolicy::proxyFor(const QUrl& url) const {
    for (const QNetworkProxy& proxy : proxiesFor(url)) {
        if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy)
            return std::nullopt;
        return proxy;
    }
    return std::nullopt;
}

std::optional<TransportError> ProxyPolicy::proxyFailure(const QNetworkReply& reply,
                                                        const QString& message) const {
    // A session cipher exists only after a TLS handshake. Plain HTTP has none, so a refused
    // connection on a proxied HTTP request is put on the proxy.
    const bool tunnelUp = !reply.sslConfiguration().sessionCipher().isNull();
    const auto problem = proxyProblemOf(reply.error(), tunnelUp);
    if (!problem)
        return std::nullopt;
    // A refused connection on a direct route also passes the check above; with no proxy for the
    // URL it is left for the caller to report as an ordinary failure.
    const auto proxy = proxyFor(reply.url());
    if (!proxy)
        return std::nullopt;
    TransportError failure{TransportErrorKind::ProxyError, message};
    failure.proxy = proxyEndpoint(*proxy);
    failure.proxyProblem = *problem;
    return failure;
}

// A time-out carries no hint about which side was slow, so on a proxied route it is put on the
// proxy.
std::optional<TransportError> ProxyPolicy::proxyTimeout(const QUrl& url, const QString& message) const {
    const auto proxy = proxyFor(url);
    if (!proxy)
        return std::nullopt;
    TransportError failure{TransportErrorKind::ProxyError, message};
    failure.proxy = proxyEndpoint(*proxy);
    failure.proxyProblem = ProxyProblem::Timeout;
    return failure;
}

bool ProxyPolicy::isLoopbackHost(const QString& host) {
    QString bare = host;
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    const QHostAddress address(bare);
    return !address.isNull() && address.isLoopback();
}

} // namespace tarnwick
