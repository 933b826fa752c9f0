#pragma once

#include "net/ApiSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace tarnwick {

// The publisher's Ed25519 public keys that a downloaded installer or package must be signed with. They
// come from the publisher-key setting (files, see ApiSettings) or, when it names none, from the keys built
// into the client (the CMake cache variable TARNWICK_PUBLISHER_KEY_FILE). With no key at all nothing is
// required and downloads are judged by their checksums alone.
//
// A key file is text: one key per line (the base64 of its 32 bytes); blank lines and lines starting with
// "#" are skipped. A setting that names files that cannot be read or that hold something else than keys
// still requires signatures: a mistyped setting must not switch verification off.
class PublisherKeys {
public:
    using Key = std::array<unsigned char, 32>;

    PublisherKeys() = default;
    explicit PublisherKeys(QList<Key> keys, bool required = true);

    // The keys of the setting's files, else the built-in ones. Problems are logged, and so, once per
    // process, is a client that requires no signature at all.
    static PublisherKeys fromSettings(const ApiSettings& settings);
    // The keys compiled into this build (none unless the build named a key file).
    static QList<Key> builtInKeys();

    // The keys of a key file's text, or nothing when a line is not a key (or there is no key).
    static std::optional<QList<Key>> parse(const QByteArray& text);
    static std::optional<Key> parseKey(const QString& base64);
    static QString toBase64(const Key& key);

    // A signature is required: keys were configured or built in (whether or not they could be loaded).
    bool isRequired() const { return m_required; }
    const QList<Key>& keys() const { return m_keys; }

    friend bool operator==(const PublisherKeys&, const PublisherKeys&) = default;

private:
    QList<Key> m_keys;
    bool m_required = false;
};

} // namespace tarnwick
