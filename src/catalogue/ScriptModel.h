#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick {

// The user's relation to an assistant; screens compare by this order.
enum class ScriptStatus { notPurchased, purchased, expired };

QString scriptStatusWireText(ScriptStatus status);

// One purchasable duration, prices in yuan.
struct PriceOption {
    int days = 0;
    double price = 0.0;
    std::optional<double> discount;

    QJsonObject toJson() const;
    friend bool operator==(const PriceOption&, const PriceOption&) = default;
};

// One assistant as the client sees it. Built only by the mappings in ScriptModelMapper.
struct ScriptModel {
    QString id;
    QString name;
    QString description;
    QStringList tags;
    QStringList tagIds;
    QString creatorName;
    std::optional<QString> creatorAvatar;
    QDateTime updatedAt;
    bool isFree = false;
    qint64 price = 0; // fen
    QList<PriceOption> priceOptions;
    bool isDownloaded = false;
    ScriptStatus status = ScriptStatus::notPurchased;
    std::optional<QDateTime> expireAt;
    QString version;
    qint64 latestVersionCode = 0;
    bool isOffline = false;
    bool isForceOffline = false;

    QJsonObject toJson() const;
    friend bool operator==(const ScriptModel&, const ScriptModel&) = default;
};

} // namespace tarnwick
