/*
 * Holds the records of one catalogue list entry: the entry itself with its tags, versions and
 * price options, plus the offline type shared with the detail record. They are plain values with
 * public members, and their static fromJson functions throw on malformed input instead of
 * returning a partial record. Equality is defaulted and covers every member, nested lists
 * included.
 */
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick {

enum class OfflineType { online, normal, force };

// Absent or null decodes to online; an unknown text fails decoding.
OfflineType offlineTypeFromJson(const QJsonObject& o, const QString& key);
// Inverse of offlineTypeFromJson for the three enumerators; other values give a null string.
QString offlineTypeWireText(OfflineType type);

struct PricingConfigItem {
    qint64 currentPrice = 0; // fen
    qint64 durationDays = 0;
    // On unless the server says otherwise: an absent flag also decodes to true.
    bool enabled = true;
    qint64 originalPrice = 0; // fen

    static PricingConfigItem fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    friend bool operator==(const PricingConfigItem&, const PricingConfigItem&) = default;
};

struct TagModel {
    QString id;
    QString name;

    static TagModel fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    friend bool operator==(const TagModel&, const TagModel&) = default;
};

struct AssistantVersionInfo {
    QString id;
    QString assistantId;
    QString version;
    qint64 versionCode = 0;
    std::optional<QString> releaseNotes;
    qint64 fileSize = 0;
    std::optional<QString> fileMd5;
    std::optional<QString> minSupportOs;
    bool isForced = false;
    qint64 status = 1;
    // Kept as the text the server sent, unlike the integer times of the detail record.
    QString createdAt;

    static AssistantVersionInfo fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    friend bool operator==(const AssistantVersionInfo&, const AssistantVersionInfo&) = default;
};

// One entry of the catalogue list answer.
struct AssistantItem {
    QString id;
    QString name;
    QString description;
    QString category;
    std::optional<QString> gameName;
    std::optional<QString> icon;
    QStringList screenshots;
    QString version;
    qint64 status = 0;
    qint64 downloadCount = 0;
    double rating = 0.0;
    bool isFree = false;
    qint64 price = 0; // fen
    QList<PricingConfigItem> pricingConfig;
    QString createdAt;
    // Empty when the answer had no value.
    QString updatedAt;
    QString author;
    QList<TagModel> tags;
    QList<AssistantVersionInfo> versions;
    OfflineType offlineType = OfflineType::online;

    static AssistantItem fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    friend bool operator==(const AssistantItem&, const AssistantItem&) = default;
};

} // namespace tarnwick
