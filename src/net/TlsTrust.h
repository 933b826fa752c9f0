#pragma once

#include "net/ApiSettings.h"

#include <QSslConfiguration>
#include <QString>
#include <optional>

namespace tarnwick {

// The TLS settings of an HTTPS client: the system's trusted roots plus the extra CA file of the
// settings (in addition, never instead), peers always verified. Built on first use: loading the TLS
// backend and the system roots takes tens of milliseconds that the first window should not wait for.
class TlsTrust {
public:
    // `logTag` names the client in the log line of a CA file that cannot be read, e.g. "[HTTP]".
    TlsTrust(ApiSettings settings, QString logTag);

    const QSslConfiguration& configuration();

private:
    ApiSettings m_settings;
    QString m_logTag;
    std::optional<QSslConfiguration> m_configuration;
};

} // namespace tarnwick
