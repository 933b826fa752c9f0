#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tarnwick {

enum class PurchaseType { purchase, free };
enum class UserAssistantStatus { favorited, active, purchased, expired };

QString userAssistantStatusWireText(UserAssistantStatus status);

// The assistant nested in an entry of the user's own list. Status 0: off the shelf; 4: forcibly delisted.
struct MyAssistantInfo {
    QString id;
    QString name;
    std::optional<QString> icon;
    QString version;
    std::optional<qint64> versionCode;
    qint64 status = 1;

    static MyAssistantInfo fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    friend bool operator==(const MyAssistantInfo&, const MyAssistantInfo&) = default;
};

// One entry of the user's own list. Times are Unix seconds.
struct UserAssistantItem {
    QString id;
    MyAssistantInfo assistant;
    std::optional<PurchaseType> purchaseType;
    std::optional<qint64> durationDays;
    std::optional<qint64> expiresAt;
    std::optional<qint64> remainingDays;
    UserAssistantStatus status = UserAssistantStatus::favorited;
    bool canUseNow = false;
    qint64 createdAt = 0;

    static UserAssistantItem fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    friend bool operator==(const UserAssistantItem&, const UserAssistantItem&) = default;
};

// One page of the user's own list.
struct UserAssistantListResponse {
    QList<UserAssistantItem> items;
    qint64 total = 0;
    qint64 page = 0;
    qint64 pageSize = 0;
    qint64 totalPages = 0;

    static UserAssistantListResponse fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    friend bool operator==(const UserAssistantListResponse&, const UserAssistantListResponse&) = default;
};

} // namespace tarnwick
