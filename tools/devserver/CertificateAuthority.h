#pragma once

#include <QByteArray>
#include <QString>

namespace tarnwick::devserver {

// The server's own private CA and a server certificate signed by it, as PEM texts. Made with the
// OpenSSL C API (EC P-256 keys) and kept in a folder so that a client configured with the CA file keeps
// trusting the server across restarts.
class CertificateAuthority {
public:
    // Loads ca.pem, ca-key.pem, server.pem and server-key.pem from `folder`, creating whatever is missing
    // or no longer covers `host`. Private keys are written readable by the owner only.
    bool loadOrCreate(const QString& folder, const QString& host, QString* error);

    QString caFilePath() const { return m_caFilePath; }
    QByteArray caPem() const { return m_caPem; }
    QByteArray serverCertificatePem() const { return m_serverCertPem; }
    QByteArray serverKeyPem() const { return m_serverKeyPem; }

private:
    QString m_caFilePath;
    QByteArray m_caPem;
    QByteArray m_caKeyPem;
    QByteArray m_serverCertPem;
    QByteArray m_serverKeyPem;
};

} // namespace tarnwick::devserver
