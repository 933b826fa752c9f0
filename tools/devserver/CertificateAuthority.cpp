#include "devserver/CertificateAuthority.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>
#include <QSslCertificate>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tarnwick::devserver {

namespace {

struct Deleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter>;
using CertPtr = std::unique_ptr<X509, Deleter>;
using BioPtr = std::unique_ptr<BIO, Deleter>;

constexpr long kCaLifetimeSeconds = 10L * 365 * 24 * 3600;
constexpr long kServerLifetimeSeconds = 800L * 24 * 3600;

KeyPtr newKey() {
    return KeyPtr(EVP_EC_gen("P-256"));
}

QByteArray bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

QByteArray keyToPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio.get());
}

QByteArray certToPem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    return bioText(bio.get());
}

KeyPtr keyFromPem(const QByteArray& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

CertPtr certFromPem(const QByteArray& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return CertPtr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

void setRandomSerial(X509* cert) {
    unsigned char bytes[16];
    RAND_bytes(bytes, sizeof bytes);
    bytes[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
}

CertPtr newCertificate(EVP_PKEY* key, const char* commonName, long lifetimeSeconds) {
    CertPtr cert(X509_new());
    X509_set_version(cert.get(), 2);
    setRandomSerial(cert.get());
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), lifetimeSeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Tarnwick Dev"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    return cert;
}

QByteArray subjectAltNames(const QString& host) {
    QByteArray names = "IP:127.0.0.1,DNS:localhost";
    const QHostAddress address(host);
    if (!address.isNull()) {
        if (address != QHostAddress(QHostAddress::LocalHost) && address != QHostAddress::AnyIPv4 &&
            address != QHostAddress::Any)
            names += ",IP:" + address.toString().toLatin1();
    } else if (!host.isEmpty() && host != QLatin1String("localhost")) {
        names += ",DNS:" + host.toLatin1();
    }
    return names;
}

bool writeFile(const QString& path, const QByteArray& data, bool privateFile) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (privateFile)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(data);
    return file.commit();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool certificateCovers(const QByteArray& certPem, const QByteArray& caPem, const QString& host) {
    const auto certs = QSslCertificate::fromData(certPem, QSsl::Pem);
    const auto cas = QSslCertificate::fromData(caPem, QSsl::Pem);
    if (certs.isEmpty() || cas.isEmpty() || certs.first().isNull())
        return false;
    const QSslCertificate& cert = certs.first();
    if (cert.expiryDate() < QDateTime::currentDateTimeUtc().addDays(7) ||
        cert.issuerInfo(QSslCertificate::CommonName) != cas.first().subjectInfo(QSslCertificate::CommonName))
        return false;
    const QByteArray wanted = subjectAltNames(host);
    const auto alternates = cert.subjectAlternativeNames();
    for (const QByteArray& entry : wanted.split(',')) {
        const QString value = QString::fromLatin1(entry.mid(entry.indexOf(':') + 1));
        const QSsl::AlternativeNameEntryType type =
            entry.startsWith("IP:") ? QSsl::IpAddressEntry : QSsl::DnsEntry;
        if (!alternates.values(type).contains(value))
            return false;
    }
    return true;
}

} // namespace

bool CertificateAuthority::loadOrCreate(const QString& folder, const QString& host, QString* error) {
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("无法创建证书目录: %1").arg(folder));
    const QDir dir(folder);
    m_caFilePath = dir.filePath(QStringLiteral("ca.pem"));
    const QString caKeyPath = dir.filePath(QStringLiteral("ca-key.pem"));
    const QString certPath = dir.filePath(QStringLiteral("server.pem"));
    const QString keyPath = dir.filePath(QStringLiteral("server-key.pem"));

    m_caPem = readFile(m_caFilePath);
    m_caKeyPem = readFile(caKeyPath);
    KeyPtr caKey = keyFromPem(m_caKeyPem);
    CertPtr caCert = certFromPem(m_caPem);
    if (!caKey || !caCert || X509_check_private_key(caCert.get(), caKey.get()) != 1) {
        caKey = newKey();
        if (!caKey)
            return fail(QStringLiteral("无法生成 CA 密钥"));
        caCert = newCertificate(caKey.get(), "Tarnwick Dev CA", kCaLifetimeSeconds);
        X509_set_issuer_name(caCert.get(), X509_get_subject_name(caCert.get()));
        addExtension(caCert.get(), caCert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExtension(caCert.get(), caCert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(caCert.get(), caCert.get(), NID_subject_key_identifier, "hash");
        if (X509_sign(caCert.get(), caKey.get(), EVP_sha256()) == 0)
            return fail(QStringLiteral("无法签发 CA 证书"));
        m_caPem = certToPem(caCert.get());
        m_caKeyPem = keyToPem(caKey.get());
        if (!writeFile(caKeyPath, m_caKeyPem, true) || !writeFile(m_caFilePath, m_caPem, false))
            return fail(QStringLiteral("无法写入 CA 文件: %1").arg(m_caFilePath));
    }

    m_serverCertPem = readFile(certPath);
    m_serverKeyPem = readFile(keyPath);
    KeyPtr serverKey = keyFromPem(m_serverKeyPem);
    CertPtr serverCert = certFromPem(m_serverCertPem);
    const bool usable =
        serverKey && serverCert && X509_check_private_key(serverCert.get(), serverKey.get()) == 1 &&
        X509_verify(serverCert.get(), caKey.get()) == 1 && certificateCovers(m_serverCertPem, m_caPem, host);
    if (usable)
        return true;

    serverKey = newKey();
    if (!serverKey)
        return fail(QStringLiteral("无法生成服务器密钥"));
    serverCert = newCertificate(serverKey.get(), "localhost", kServerLifetimeSeconds);
    X509_set_issuer_name(serverCert.get(), X509_get_subject_name(caCert.get()));
    addExtension(serverCert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(serverCert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
    addExtension(serverCert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(serverCert.get(), caCert.get(), NID_subject_key_identifier, "hash");
    addExtension(serverCert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always");
    const QByteArray sans = subjectAltNames(host);
    if (!addExtension(serverCert.get(), caCert.get(), NID_subject_alt_name, sans.constData()))
        return fail(QStringLiteral("无法写入证书主机名: %1").arg(host));
    if (X509_sign(serverCert.get(), caKey.get(), EVP_sha256()) == 0)
        return fail(QStringLiteral("无法签发服务器证书"));
    m_serverCertPem = certToPem(serverCert.get());
    m_serverKeyPem = keyToPem(serverKey.get());
    if (!writeFile(keyPath, m_serverKeyPem, true) || !writeFile(certPath, m_serverCertPem, false))
        return fail(QStringLiteral("无法写入服务器证书: %1").arg(certPath));
    return true;
}

} // namespace tarnwick::devserver
