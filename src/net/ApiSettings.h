#pragma once

#include "core/Result.h"

#include <QList>
#include <QProcessEnvironment>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick {

class Preferences;

// Where the API lives, which extra certificate authority to trust for it and whose signatures downloaded
// code must carry. Each value comes from the command line ("--api-base-url", "--ca-file",
// "--publisher-key"), the environment ("TARNWICK_API_BASE_URL", "TARNWICK_CA_FILE",
// "TARNWICK_PUBLISHER_KEY") or the preferences store ("api_base_url", "api_ca_file",
// "publisher_key_files"), in that order of precedence, else the default. An extra CA is added to the
// trusted set; certificate checks stay on.
struct ApiSettings {
    static inline const QString kDefaultBaseUrl = QStringLiteral("https://api.xingsuo.example");

    static inline const QString kBaseUrlOption = QStringLiteral("--api-base-url");
    static inline const QString kCaFileOption = QStringLiteral("--ca-file");
    static inline const QString kBaseUrlEnv = QStringLiteral("TARNWICK_API_BASE_URL");
    static inline const QString kCaFileEnv = QStringLiteral("TARNWICK_CA_FILE");
    static inline const QString kBaseUrlPreference = QStringLiteral("api_base_url");
    static inline const QString kCaFilePreference = QStringLiteral("api_ca_file");
    // Publisher keys: the option may be repeated; the environment variable and the preference hold a list
    // of files separated by the platform's path-list separator (":" here, ";" on Windows).
    static inline const QString kPublisherKeyOption = QStringLiteral("--publisher-key");
    static inline const QString kPublisherKeyEnv = QStringLiteral("TARNWICK_PUBLISHER_KEY");
    static inline const QString kPublisherKeyPreference = QStringLiteral("publisher_key_files");

    // Scheme and host (and port), no path, no trailing slash.
    QString baseUrl = kDefaultBaseUrl;
    // PEM file of an extra trusted certificate authority, or empty.
    QString caFile;
    // Files of the publisher's public keys that installers and packages must be signed with (several for
    // a key rotation); empty = the keys built into the client, if any.
    QStringList publisherKeyFiles;

    // Reads the three sources. `arguments` is the full argument list (program name first is fine);
    // both "--opt value" and "--opt=value" are understood. `preferences` may be null.
    static ApiSettings resolve(const QStringList& arguments, const QProcessEnvironment& environment,
                               const Preferences* preferences);

    // "https://host:port/" → "https://host:port"; surrounding blanks and trailing slashes go.
    static QString normalizeBaseUrl(const QString& url);

    // Why the base URL cannot be used (not an "https" address with a host), as a sentence for the user;
    // nothing when it is fine. The client refuses to start with an unusable address rather than
    // failing every request later.
    std::optional<QString> baseUrlProblem() const;

    // The certificates of `caFile` (none when it is empty). A file that cannot be read or holds no
    // certificate is a failure, so a mistyped setting is reported instead of silently ignored.
    Result<QList<QSslCertificate>> loadExtraCaCertificates() const;

    friend bool operator==(const ApiSettings&, const ApiSettings&) = default;
};

} // namespace tarnwick
