#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tarnwick {

// Wire records of the order endpoints. Amounts are reals whose unit depends on the endpoint (yuan in a
// creation answer, fen in detail and list answers); timestamps are Unix seconds.

struct OrderAssistantInfo {
    QString id;
    QString name;
    std::optional<QString> icon;
    int durationDays = 0;
    double unitPrice = 0;
    double totalPrice = 0;

    static OrderAssistantInfo fromJson(const QJsonObject& json);
    friend bool operator==(const OrderAssistantInfo&, const OrderAssistantInfo&) = default;
};

struct OrderLineItem {
    std::optional<QString> id;
    QString itemType;
    QString itemId;
    QString itemName;
    int quantity = 0;
    double unitPrice = 0;  // fen
    double totalPrice = 0; // fen
    int durationDays = 0;
    std::optional<QString> membershipType;

    static OrderLineItem fromJson(const QJsonObject& json);
    friend bool operator==(const OrderLineItem&, const OrderLineItem&) = default;
};

struct OrderResponse {
    QString id;
    QString orderNo;
    QString userId;
    QString type; // "assistant", "membership" or "combo"
    std::optional<QString> purchaseType;
    QString status;
    double totalAmount = 0;
    // False when "total_amount" was absent or not a number: the order then has no amount to charge, and
    // 0 must not be mistaken for a free order.
    bool totalAmountReadable = false;
    double paidAmount = 0;
    std::optional<OrderAssistantInfo> assistant;
    std::optional<QList<OrderLineItem>> items;
    std::optional<QString> paymentMethod;
    std::optional<QString> transactionId;
    std::optional<QString> remark;
    qint64 paidAt = 0;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    static OrderResponse fromJson(const QJsonObject& json);
    friend bool operator==(const OrderResponse&, const OrderResponse&) = default;
};

struct OrderItemSummary {
    QString itemName;
    int quantity = 0;
    double unitPrice = 0;
    int durationDays = 0;

    static OrderItemSummary fromJson(const QJsonObject& json);
};

struct OrderSummaryItem {
    QString id;
    QString orderNo;
    QString type;
    std::optional<QString> purchaseType;
    QString status;
    double totalAmount = 0; // fen
    std::optional<OrderAssistantInfo> assistant;
    std::optional<QList<OrderItemSummary>> items;
    std::optional<QString> paymentMethod;
    qint64 createdAt = 0;
    qint64 paidAt = 0;

    static OrderSummaryItem fromJson(const QJsonObject& json);
};

struct OrderListResponse {
    QList<OrderSummaryItem> orders;
    int total = 0;
    int page = 0;
    int pageSize = 0;
    std::optional<int> totalPages;

    // Reads the raw "data": "items" stands in for "orders", "size" for "page_size", and missing total
    // pages are computed. Throws ApiDecodeError when "total" or "page" is missing.
    static OrderListResponse fromData(const QJsonObject& data);
};

struct SubscribeResponse {
    QString orderId;
    QString orderNo;
    QString planId;
    double amount = 0; // yuan

    static SubscribeResponse fromJson(const QJsonObject& json);
};

struct RenewResponse {
    QString orderId;
    QString orderNo;
    QString membershipType;
    double amount = 0; // yuan
    qint64 newExpiresAt = 0;

    static RenewResponse fromJson(const QJsonObject& json);
};

struct MembershipHistoryItem {
    QString id;
    QString userId;
    QString membershipType;
    QString action;
    QString orderNo;
    double amount = 0; // fen
    qint64 startedAt = 0;
    qint64 expiredAt = 0;
    qint64 createdAt = 0;

    static MembershipHistoryItem fromJson(const QJsonObject& json);
};

enum class MembershipType { monthly, yearly };

// Client-side history rows.
enum class OrderType { assistant, membership, combo };
enum class OrderStatus { pending, paid, cancelled, refunded, processing, failed, timeout, success };

// "assistant" and "combo" in any letter case; anything else is a membership order.
OrderType orderTypeFromWire(const QString& type);
// Unknown values are pending.
OrderStatus orderStatusFromWire(const QString& status);

struct OrderItemDetail {
    std::optional<QString> id;
    QString itemType;
    QString itemId;
    QString itemName;
    int quantity = 0;
    double unitPrice = 0;  // yuan
    double totalPrice = 0; // yuan
    int durationDays = 0;
    std::optional<QString> membershipType;

    friend bool operator==(const OrderItemDetail&, const OrderItemDetail&) = default;
};

struct OrderDetail {
    QString orderId;
    QString orderNo;
    OrderType type = OrderType::membership;
    OrderStatus status = OrderStatus::pending;
    double totalAmount = 0; // yuan
    double paidAmount = 0;  // yuan
    QList<OrderItemDetail> items;
    std::optional<QString> paymentMethod;
    std::optional<QString> transactionId;
    std::optional<QString> remark;
    QDateTime paidAt;
    QDateTime createdAt;
    QDateTime updatedAt;

    static OrderDetail fromResponse(const OrderResponse& order);
    friend bool operator==(const OrderDetail&, const OrderDetail&) = default;
};

struct OrderItem {
    QString id;
    QString orderNo;
    OrderType orderType = OrderType::membership;
    OrderStatus status = OrderStatus::pending;
    QString productName;
    QString details;
    double price = 0; // yuan
    QDateTime createdAt;
    std::optional<QDateTime> paidAt;
    std::optional<QString> paymentMethod;
    std::optional<QString> transactionId;
    std::optional<QString> remark;
    bool isExpanded = false;
    std::optional<OrderDetail> detail;

    friend bool operator==(const OrderItem&, const OrderItem&) = default;
};

struct OrderFilter {
    QString searchKeyword;
    std::optional<OrderType> orderType;
    std::optional<QDateTime> startDate;
    std::optional<QDateTime> endDate;

    friend bool operator==(const OrderFilter&, const OrderFilter&) = default;
};

// Seconds since the epoch as a local date-time.
QDateTime localFromSeconds(qint64 seconds);

} // namespace tarnwick
