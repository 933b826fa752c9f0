/*
 * Builds one TLS configuration on the first call of configuration() and returns a reference to
 * that same object afterwards, so a CA file that changes later has no effect on an existing
 * TlsTrust.
 */
#include "net/TlsTrust.h"

#include "core/AppLogger.h"

#include <QSslSocket>

namespace tarnwick {

TlsTrust::TlsTrust(ApiSettings settings, QString logTag)
    : m_settings(std::move(settings))
    , m_logTag(std::move(logTag)) {}

const QSslConfiguration& TlsTrust::configuration() {
    if (m_configuration)
        return *m_configuration;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const auto extra = m_settings.loadExtraCaCertificates();
    // A failed load is logged and the build goes on, leaving the default roots alone in the cached
    // configuration.
    if (extra.isFailure())
        AppLogger::error(m_logTag + QStringLiteral(" 额外 CA 证书加载失败"), extra.failure()->message());
    else if (!extra.value().isEmpty())
        configuration.addCaCertificates(extra.value());
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_configuration = configuration;
    return *m_configuration;
}

} // namespace tarnwick
