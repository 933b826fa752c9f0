/*
 * Holds the records for the detail answer of one assistant, each able to build itself from JSON,
 * write itself back and compare by value. The outer record contains the current version and the
 * list of price options. Defaulted equality compares every member, so a newly added field joins
 * the comparison by itself but must be added to fromJson and toJson by hand.
 */
#pragma once

#include "catalogue/AssistantItem.h"

namespace tarnwick {

struct AssistantVersion {
    QString id;
    QString version;
    qint64 size = 0;
    QString downloadUrl;
    std::optional<QString> changeLog;
    qint64 releasedAt = 0;

    static AssistantVersion fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    friend bool operator==(const AssistantVersion&, const AssistantVersion&) = default;
};

struct AssistantPriceOption {
    qint64 days = 0;
    double price = 0.0; // yuan

    static AssistantPriceOption fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    friend bool operator==(const AssistantPriceOption&, const AssistantPriceOption&) = default;
};

// The data of the detail answer for one assistant. Its times are Unix seconds.
struct AssistantDetailResponse {
    QString id;
    QString name;
    QString description;
    std::optional<QString> longDescription;
    QString category;
    std::optional<QString> gameName;
    std::optional<QString> icon;
    QStringList screenshots;
    QStringList features;
    AssistantVersion currentVersion;
    qint64 downloadCount = 0;
    double rating = 0.0;
    qint64 ratingCount = 0;
    bool isFree = false;
    // Read as a floating-point number, whereas AssistantItem holds its price as an integer in fen.
    double price = 0.0;
    QList<AssistantPriceOption> durationOptions;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    OfflineType offlineType = OfflineType::online;

    static AssistantDetailResponse fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    friend bool operator==(const AssistantDetailResponse&, const AssistantDetailResponse&) = default;
};

} // namespace tarnwick
