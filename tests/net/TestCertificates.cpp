/*
 * Makes EC keys and certificates in a temporary folder by running the openssl tool, then loads
 * them as Qt objects. generate() has to succeed before the getters are of use, since they read the
 * PEM files from that folder at each call.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>

namespace {
// An unreadable file gives an empty array, from which the getters build a null certificate or key.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
const QStringList kEcKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
} // namespace

QString TestCertificates::run(const QStringList& arguments) {
    QProcess openssl;
    openssl.setWorkingDirectory(m_dir.path());
    openssl.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is also false when the tool could not be started, so a missing openssl is
    // reported here too.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.join(' '), openssl.readAllStandardError());
    return {};
}

QString TestCertificates::generate() {
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    QFile ext(m_dir.filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write server.ext");
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
              "extendedKeyUsage=serverAuth\n");
    // Closing flushes the text to disk before the signing step reads it through -extfile.
    ext.close();

    // The order matters: the x509 step reads ca.pem, ca.key and server.csr, written by the two
    // steps before it. The rogue pair signs itself, so it does not chain to ca.pem.
    const QList<QStringList> steps = {
        QStringList{"req", "-x509"} + kEcKey +
            QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Tarnwick Test CA",
                        "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign"},
        QStringList{"req"} + kEcKey +
            QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
        QStringList{"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"},
        QStringList{"req", "-x509"} + kEcKey +
            QStringList{"-keyout", "rogue.key", "-out", "rogue.pem", "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"},
    };
    for (const QStringList& step : steps) {
        if (QString error = run(step); !error.isEmpty())
            return error;
    }
    return {};
}

QSslCertificate TestCertificates::serverCertificate() const {
    return QSslCertificate(readFile(m_dir.filePath(QStringLiteral("server.pem"))));
}

QSslKey TestCertificates::serverKey() const {
    // The algorithm has to match the key type requested in kEcKey.
    return QSslKey(readFile(m_dir.filePath(QStringLiteral("server.key"))), QSsl::Ec);
}

QSslCertificate TestCertificates::rogueCertificate() const {
    return QSslCertificate(readFile(m_dir.filePath(QStringLiteral("rogue.pem"))));
}

QSslKey TestCertificates::rogueKey() const {
    return QSslKey(readFile(m_dir.filePath(QStringLiteral("rogue.key"))), QSsl::Ec);
}
