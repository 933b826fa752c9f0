#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

// A throw-away certificate authority with a server certificate for 127.0.0.1/localhost, plus a rogue
// self-signed certificate for the same names that no one trusts. Made with the openssl tool.
class TestCertificates {
public:
    // Empty error text on success.
    QString generate();

    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QSslCertificate serverCertificate() const;
    QSslKey serverKey() const;
    QSslCertificate rogueCertificate() const;
    QSslKey rogueKey() const;

private:
    QString run(const QStringList& arguments);

    QTemporaryDir m_dir;
};
