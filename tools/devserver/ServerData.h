#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace tarnwick::devserver {

struct UserRecord {
    QString id;
    QString username;
    QString salt;         // hex
    QString passwordHash; // hex PBKDF2-SHA256 of the client's MD5 hex text with `salt`
    QString email;
    QString phone;
    bool emailVerified = false;
    bool phoneVerified = false;
    QString avatar;
    qint64 createdAt = 0;   // seconds
    QString membershipType; // "monthly", "quarterly", "yearly" or empty
    qint64 memberStart = 0; // seconds
    qint64 memberEnd = 0;   // seconds; a member while now < memberEnd
    bool autoRenew = false;
    QStringList deviceIds;
};

struct MembershipHistoryRecord {
    QString id;
    QString userId;
    QString membershipType;
    QString action; // "subscribe" or "renew"
    QString orderNo;
    qint64 amountFen = 0;
    qint64 startedAt = 0;
    qint64 expiredAt = 0;
    qint64 createdAt = 0;
};

struct TagRecord {
    QString id;
    QString name;
};

struct VersionRecord {
    QString id;
    QString version;
    int versionCode = 1;
    QString releaseNotes;
    bool isForced = false;
    qint64 createdAt = 0;
    QString packageFile; // empty: the server's configured package
};

struct PricingRecord {
    int durationDays = 0;
    qint64 currentPrice = 0;  // fen
    qint64 originalPrice = 0; // fen
    bool enabled = true;
    bool writeEnabled = true; // whether the "enabled" key is sent at all
};

struct AssistantRecord {
    QString id;
    QString name;
    QString description;
    QString longDescription;
    QString category;
    QString gameName;
    QString author;
    QString icon;
    QStringList tagIds;
    QStringList features;
    QStringList screenshots;
    bool isFree = false;
    QList<PricingRecord> pricing;
    bool pricingAsText = false; // "pricing_config" sent as a JSON text instead of an array
    QString offlineType = QStringLiteral("online"); // "online", "normal", "force"
    QList<VersionRecord> versions;                  // oldest first; the last one is current
    double rating = 0;
    int ratingCount = 0;
    int downloadCount = 0;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    int sortOrder = 0;
    bool relativeDownloadUrl = false; // download information names a bare path instead of an absolute URL
    bool typeOnlyHead = false; // the package answers HEAD with Content-Type only (no Content-Disposition)

    const VersionRecord& current() const { return versions.constLast(); }
    // Base price in fen: the lowest enabled price, 0 for a free assistant.
    qint64 basePrice() const;
    int wireStatus() const; // 1 online, 0 taken off the shelf, 4 forcibly delisted
};

struct OwnedAssistantRecord {
    QString id;
    QString userId;
    QString assistantId;
    QString baseStatus;   // "favorited", "active" or "purchased"; "expired" is derived from expiresAt
    QString purchaseType; // "purchase", "free" or empty
    int durationDays = 0;
    qint64 expiresAt = 0; // seconds, 0 = no end
    qint64 createdAt = 0;
    bool hidden = false; // removed from the list by the user; a bought right is kept for a later re-add

    QString status(qint64 now) const;
    bool usable(qint64 now) const;
};

struct OrderRecord {
    QString id;
    QString orderNo;
    QString userId;
    QString type;                               // "assistant", "membership", "combo"
    QString action;                             // membership orders: "subscribe" or "renew"
    QString status = QStringLiteral("pending"); // "pending", "paid", "cancelled", "failed"
    qint64 totalFen = 0;
    qint64 paidFen = 0;
    QString assistantId;
    QString assistantName;
    int durationDays = 0;
    qint64 assistantPriceFen = 0;
    QString planId;
    QString planName;
    QString membershipType;
    int planDays = 0;
    qint64 planPriceFen = 0;
    QString paymentMethod;
    QString transactionId;
    QString remark;
    qint64 paidAt = 0;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
};

struct PaymentRecord {
    QString id;
    QString orderNo;
    QString userId;
    QString methodId;
    QString provider;
    QString description;
    QString status = QStringLiteral("pending"); // "pending", "success", "failed", "cancelled", "timeout"
    qint64 amountFen = 0;
    QString transactionId;
    QString failureReason;
    qint64 createdAt = 0;
    qint64 paidAt = 0;
    qint64 expiresAt = 0;
};

struct PlanRecord {
    QString id;
    QString name;
    QString type;
    int durationDays = 0;
    qint64 priceFen = 0;
    qint64 originalPriceFen = 0;
    QString discount;
    QStringList features;
    bool isRecommend = false;
};

struct PaymentMethodRecord {
    QString id;
    QString name;
    QString methodType;
    QString channelId;
    QString iconUrl;
    bool enabled = true;
};

struct ClientUpdateRecord {
    QString version; // empty: nothing newer is published
    int versionCode = 0;
    bool force = false;
    QString releaseNotes;
    QString minRequiredVersion;
    qint64 publishDate = 0;
};

// Sessions are kept under the SHA-256 of their tokens, so the state file never holds a usable token.
struct SessionRecord {
    QString userId;
    qint64 expiresAtMs = 0;
    QString refreshHash;
};

struct RefreshRecord {
    QString userId;
    qint64 expiresAtMs = 0;
};

// Everything the server knows. Its JSON form is both the seed file format and the state file kept in
// the data folder; seed users may carry a plain "password" that is hashed on load.
class ServerData {
public:
    bool load(const QJsonObject& json, QString* error);
    QJsonObject toJson() const;

    UserRecord* userByName(const QString& username);
    UserRecord* userById(const QString& id);
    AssistantRecord* assistant(const QString& id);
    OwnedAssistantRecord* owned(const QString& userId, const QString& assistantId);
    OrderRecord* order(const QString& userId, const QString& idOrNumber);
    OrderRecord* orderByNumber(const QString& orderNo);
    PaymentRecord* payment(const QString& id);
    const PlanRecord* plan(const QString& id) const;
    const PaymentMethodRecord* paymentMethod(const QString& id) const;

    static QString hashPassword(const QString& clientHash, const QString& saltHex);
    static QString md5Hex(const QByteArray& data);
    static QString randomHex(int bytes);
    static QString tokenHash(const QString& token);

    QList<UserRecord> users;
    QList<MembershipHistoryRecord> membershipHistory;
    QList<TagRecord> tags;
    QList<AssistantRecord> assistants;
    QList<OwnedAssistantRecord> ownedAssistants;
    QList<OrderRecord> orders;
    QList<PaymentRecord> payments;
    QList<PlanRecord> plans;
    QList<PaymentMethodRecord> paymentMethods;
    ClientUpdateRecord clientUpdate;
    QList<QPair<QString, QString>> systemConfig; // key, value; "{base}" stands for the server's base URL
    QHash<QString, SessionRecord> sessions;      // by access token hash
    QHash<QString, RefreshRecord> refreshTokens; // by refresh token hash
    QJsonArray feedback;
    QJsonArray analyticsEvents;
};

} // namespace tarnwick::devserver
