/*
 * Keeps an Ed25519 key pair in memory, backed by a text file holding its seed, and makes base64
 * signatures with it. Successful calls to create and loadOrCreate end in load, the one place where
 * m_valid turns true. Until then the signing methods return an empty string and writePublicKeyFile
 * fails. Both signing methods hash the input first and sign the digest at the end, so a buffer and
 * a file with the same bytes give the same signature.
 */
#include "devserver/Signing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sodium.h>

namespace tarnwick::devserver {

namespace {

constexpr char kSecretPrefix[] = "ed25519-secret-key ";
constexpr qint64 kReadChunk = 1 << 20;

// Returns false so that a caller can set the message and leave in one statement; a null error
// drops the message.
bool fail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

QString base64(const unsigned char* data, size_t size) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).toBase64());
}

} // namespace

SigningKey::SigningKey() {
    // sodium_init returns 1 when the library is already initialised, so further SigningKey objects
    // pass; only a negative result aborts.
    if (sodium_init() < 0)
        qFatal("libsodium cannot be initialised");
}

SigningKey::~SigningKey() {
    sodium_memzero(m_secret.data(), m_secret.size());
}

bool SigningKey::load(const QString& path, QString* error) {
    // Cleared first, so a failed reload leaves the object without a usable key, even if an earlier
    // load succeeded.
    m_valid = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return fail(error, QStringLiteral("无法读取签名私钥: %1").arg(path));
    for (const QByteArray& rawLine : file.readAll().split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith(kSecretPrefix))
            continue;
        // sizeof counts the terminating zero, so one is subtracted: the prefix takes 19 characters
        // and the base64 text starts at index 19.
        const auto seed =
            QByteArray::fromBase64Encoding(line.mid(qsizetype(sizeof(kSecretPrefix)) - 1).trimmed(),
                                           QByteArray::AbortOnBase64DecodingErrors);
        // The first line with the prefix decides: if its seed is not valid base64 or not exactly
        // 32 bytes, later lines are not tried.
        if (!seed || seed.decoded.size() != qsizetype(crypto_sign_SEEDBYTES))
            break;
        crypto_sign_seed_keypair(m_public.data(), m_secret.data(),
                                 reinterpret_cast<const unsigned char*>(seed.decoded.constData()));
        m_valid = true;
        return true;
    }
    return fail(error, QStringLiteral("签名私钥文件格式无效: %1").arg(path));
}

bool SigningKey::create(const QString& path, QString* error) {
    if (QFileInfo::exists(path))
        return fail(error, QStringLiteral("签名私钥已存在，不会覆盖: %1").arg(path));
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    randombytes_buf(seed.data(), seed.size());
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, QStringLiteral("无法写入签名私钥: %1").arg(path));
    // Permissions are narrowed before the seed is written, and the target path appears only on
    // commit.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write("# 星梭工坊 publisher signing key (Ed25519). Keep it secret: whoever holds it can sign "
               "installers and packages that clients will run.\n");
    file.write(kSecretPrefix + base64(seed.data(), seed.size()).toLatin1() + '\n');
    sodium_memzero(seed.data(), seed.size());
    if (!file.commit())
        return fail(error, QStringLiteral("无法写入签名私钥: %1").arg(path));
    // Reading the file back derives the key pair and proves that the written text parses.
    return load(path, error);
}

// An existing but malformed file gives an error, not a fresh key, so the publisher's identity
// cannot change unnoticed.
bool SigningKey::loadOrCreate(const QString& path, QString* error) {
    return QFileInfo::exists(path) ? load(path, error) : create(path, error);
}

QString SigningKey::publicKeyBase64() const {
    return m_valid ? base64(m_public.data(), m_public.size()) : QString();
}

QByteArray SigningKey::publicKeyFileText() const {
    return "# 星梭工坊 publisher public key (Ed25519ph signatures): give this file to the client with "
           "--publisher-key\n" +
           publicKeyBase64().toLatin1() + '\n';
}

bool SigningKey::writePublicKeyFile(const QString& path, QString* error) const {
    QSaveFile file(path);
    // The checks run left to right, so without a key no file is opened, and a failure before
    // commit leaves an existing file as it was.
    if (!m_valid || !file.open(QIODevice::WriteOnly) || file.write(publicKeyFileText()) < 0 || !file.commit())
        return fail(error, QStringLiteral("无法写入发布者公钥: %1").arg(path));
    return true;
}

QString SigningKey::sign(const QByteArray& data) const {
    if (!m_valid)
        return {};
    crypto_sign_state state;
    crypto_sign_init(&state);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<unsigned long long>(data.size()));
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_final_create(&state, signature.data(), nullptr, m_secret.data());
    return base64(signature.data(), signature.size());
}

QString SigningKey::signFile(const QString& path) const {
    QFile file(path);
    if (!m_valid || !file.open(QIODevice::ReadOnly))
        return {};
    crypto_sign_state state;
    crypto_sign_init(&state);
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        // A read error discards the partial hash; a read of 0 is the end of the file, so an empty
        // file still gets a signature.
        if (read < 0)
            return {};
        if (read == 0)
            break;
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(buffer.constData()),
                           static_cast<unsigned long long>(read));
    }
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_final_create(&state, signature.data(), nullptr, m_secret.data());
    return base64(signature.data(), signature.size());
}

} // namespace tarnwick::devserver
