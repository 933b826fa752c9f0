#pragma once

#include "config/PublisherKeys.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace tarnwick {

// What a signature check of a downloaded file found.
enum class SignatureVerdict {
    NotRequired, // no publisher key: the checksum alone decides
    Valid,       // signed by one of the publisher keys over exactly these bytes
    Missing,     // a key is required and the answer carried no signature
    Invalid,     // a signature that is malformed or does not match the bytes under any key
};

// Ed25519ph (RFC 8032: Ed25519 over the SHA-512 digest of the bytes, libsodium's multi-part
// crypto_sign_init / update / final_verify), fed as the bytes go by, so a file of any size is verified
// without ever being held in memory.
class SignatureStream {
public:
    SignatureStream();
    ~SignatureStream();
    SignatureStream(const SignatureStream&) = delete;
    SignatureStream& operator=(const SignatureStream&) = delete;

    void update(const char* data, qsizetype size);
    void update(const QByteArray& chunk) { update(chunk.constData(), chunk.size()); }
    // The verdict for everything fed in so far; `signatureBase64` is the answer's "signature" value.
    // Can be asked more than once.
    SignatureVerdict verdict(const PublisherKeys& keys, const std::optional<QString>& signatureBase64) const;

    // The signature bytes of a base64 text, or nothing when it is not exactly one Ed25519 signature.
    static std::optional<QByteArray> decodeSignature(const QString& base64);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// One streaming pass over a file on a worker thread (the event loop keeps running): its SHA-256 and the
// signature verdict.
struct FileCheck {
    bool readable = false;
    QByteArray sha256Hex; // lower-case hexadecimal
    SignatureVerdict signature = SignatureVerdict::NotRequired;
    qint64 size = 0;

    bool signatureAccepted() const {
        return signature == SignatureVerdict::NotRequired || signature == SignatureVerdict::Valid;
    }
};

class FileSignature {
public:
    static FileCheck checkFile(const QString& path, const PublisherKeys& keys,
                               const std::optional<QString>& signatureBase64);
    static QCoro::Task<FileCheck> checkFileInBackground(QString path, PublisherKeys keys,
                                                        std::optional<QString> signatureBase64);
    // "签名缺失" / "签名无效" …: the verdict for log lines.
    static QString describe(SignatureVerdict verdict);
};

} // namespace tarnwick
