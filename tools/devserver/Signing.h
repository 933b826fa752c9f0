#pragma once

#include <QByteArray>
#include <QString>
#include <array>

namespace tarnwick::devserver {

// The publisher's Ed25519 signing key. Files are signed with Ed25519ph (RFC 8032: Ed25519 over the
// SHA-512 digest, libsodium's crypto_sign_init / update / final_create), streamed, so the client can verify
// them the same way as they arrive.
//
// The key file is text, readable by its owner only:
//   # comment lines
//   ed25519-secret-key <base64 of the 32-byte seed>
// The public key file beside a client holds the base64 of the 32-byte public key on a line of its own.
class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // Reads the key file; fails when it is missing or malformed.
    bool load(const QString& path, QString* error);
    // Reads the key file, first creating it with a fresh key when it does not exist.
    bool loadOrCreate(const QString& path, QString* error);
    // Writes a new key file; refuses to replace an existing one.
    bool create(const QString& path, QString* error);

    bool isValid() const { return m_valid; }
    QString publicKeyBase64() const;
    // The public key file's text (a comment and the key).
    QByteArray publicKeyFileText() const;
    bool writePublicKeyFile(const QString& path, QString* error) const;

    // Base64 signatures over the bytes; empty when the file cannot be read.
    QString sign(const QByteArray& data) const;
    QString signFile(const QString& path) const;

private:
    std::array<unsigned char, 64> m_secret{};
    std::array<unsigned char, 32> m_public{};
    bool m_valid = false;
};

} // namespace tarnwick::devserver
