/*
 * Checks a downloaded file against the publisher's signature and computes its SHA-256 in the same
 * pass. checkFile reads the file in chunks, feeds each one to a SignatureStream and to the hash,
 * and asks the stream for its verdict at the end. checkFileInBackground does the same work on a
 * worker thread.
 */
#include "config/FileSignature.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <sodium.h>

namespace tarnwick {

namespace {

constexpr qint64 kReadChunk = 1 << 20;

bool sodiumReady() {
    // Thread-safe and idempotent; fails only when the system offers no randomness.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

// Defined here, so the header needs no libsodium include.
struct SignatureStream::State {
    crypto_sign_state sign;
};

SignatureStream::SignatureStream()
    : m_state(std::make_unique<State>()) {
    sodiumReady();
    crypto_sign_init(&m_state->sign);
}

// Defaulted here because the unique_ptr can delete State only where the type is complete.
SignatureStream::~SignatureStream() = default;

void SignatureStream::update(const char* data, qsizetype size) {
    if (size > 0)
        crypto_sign_update(&m_state->sign, reinterpret_cast<const unsigned char*>(data),
                           static_cast<unsigned long long>(size));
}

std::optional<QByteArray> SignatureStream::decodeSignature(const QString& base64) {
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The verify call takes a bare pointer with no length, so anything but the full 64 bytes must
    // stop here; a text that decodes to 63 bytes gives nothing.
    if (!decoded || decoded.decoded.size() != qsizetype(crypto_sign_BYTES))
        return std::nullopt;
    return decoded.decoded;
}

SignatureVerdict SignatureStream::verdict(const PublisherKeys& keys,
                                          const std::optional<QString>& signatureBase64) const {
    // Tested first, so without a required key even a malformed signature gives NotRequired.
    if (!keys.isRequired())
        return SignatureVerdict::NotRequired;
    if (!signatureBase64 || signatureBase64->trimmed().isEmpty())
        return SignatureVerdict::Missing;
    const auto signature = decodeSignature(*signatureBase64);
    if (!signature || !sodiumReady())
        return SignatureVerdict::Invalid;
    // When keys are required but none could be loaded, the loop does not run and the verdict is
    // Invalid.
    for (const PublisherKeys::Key& key : keys.keys()) {
        // Finishing consumes the digest state: each key gets a copy of it.
        crypto_sign_state copy = m_state->sign;
        if (crypto_sign_final_verify(&copy, reinterpret_cast<const unsigned char*>(signature->constData()),
                                     key.data()) == 0)
            return SignatureVerdict::Valid;
    }
    return SignatureVerdict::Invalid;
}

FileCheck FileSignature::checkFile(const QString& path, const PublisherKeys& keys,
                                   const std::optional<QString>& signatureBase64) {
    // Starts as not readable and stays so when opening or reading fails, even halfway through; the
    // other fields mean something only once readable is true.
    FileCheck check;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return check;
    SignatureStream stream;
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0)
            return check;
        if (read == 0)
            break;
        stream.update(buffer.constData(), read);
        sha256.addData(QByteArrayView(buffer.constData(), read));
        check.size += read;
    }
    check.readable = true;
    check.sha256Hex = sha256.result().toHex();
    check.signature = stream.verdict(keys, signatureBase64);
    return check;
}

QCoro::Task<FileCheck> FileSignature::checkFileInBackground(QString path, PublisherKeys keys,
                                                            std::optional<QString> signatureBase64) {
    // The lambda captures copies, so the worker shares no variables with the waiting coroutine.
    QFuture<FileCheck> future =
        QtConcurrent::run([path, keys, signatureBase64] { return checkFile(path, keys, signatureBase64); });
    co_return co_await future;
}

QString FileSignature::describe(SignatureVerdict verdict) {
    switch (verdict) {
    case SignatureVerdict::NotRequired:
        return QStringLiteral("无需签名");
    case SignatureVerdict::Valid:
        return QStringLiteral("签名有效");
    case SignatureVerdict::Missing:
        return QStringLiteral("缺少签名");
    case SignatureVerdict::Invalid:
        return QStringLiteral("签名无效");
    }
    return {};
}

} // namespace tarnwick
