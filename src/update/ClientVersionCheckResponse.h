#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tarnwick {

// The server's answer to a client version check ("data" of GET /api/v1/client/check-update).
struct ClientVersionCheckResponse {
    bool hasUpdate = false;
    bool isForceUpdate = false;
    std::optional<QString> latestVersion;
    std::optional<qint64> latestVersionCode;
    std::optional<QString> downloadUrl;
    std::optional<QString> downloadUrlMirror;
    std::optional<qint64> fileSize;
    std::optional<QString> md5;
    std::optional<QString> sha256;
    // Base64 Ed25519ph signature of the installer by the publisher; required by a client with a
    // publisher key.
    std::optional<QString> signature;
    std::optional<QString> releaseNotes;
    std::optional<QString> minRequiredVersion;
    std::optional<QString> publishDate;

    // "has_update" is required; every other key is optional (null counts as absent). A key of the wrong
    // JSON type throws ApiDecodeError, so the whole answer fails.
    static ClientVersionCheckResponse fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    friend bool operator==(const ClientVersionCheckResponse&, const ClientVersionCheckResponse&) = default;
};

} // namespace tarnwick
