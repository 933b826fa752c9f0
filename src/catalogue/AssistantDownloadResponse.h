#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tarnwick {

// The data of the download-information answer: where the newest package is and how to verify it.
struct AssistantDownloadResponse {
    QString downloadUrl; // absolute, or a path relative to the download gateway
    qint64 fileSize = 0;
    std::optional<QString> fileMd5;
    std::optional<QString> version;
    std::optional<qint64> versionCode;
    std::optional<QString> minSupportOs;
    std::optional<bool> isForced;
    std::optional<QString> assistantId;
    std::optional<QString> assistantName;
    std::optional<qint64> expiresAt;
    // Base64 Ed25519ph signature of the package by the publisher; required by a client with a publisher
    // key.
    std::optional<QString> signature;

    static AssistantDownloadResponse fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    friend bool operator==(const AssistantDownloadResponse&, const AssistantDownloadResponse&) = default;
};

} // namespace tarnwick
