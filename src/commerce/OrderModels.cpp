/*
 * Turns the JSON of orders, subscriptions, renewals and membership history into plain structs.
 * Identifying texts go through the strict require readers, while most amounts, counts and times go
 * through the lenient helpers at the top. Two steps sit above the plain parsing: fromData brings
 * differing list layouts into one form before reading it, and fromResponse turns a parsed order
 * into the detail for display, with enums, local times and amounts divided by 100.
 */
#include "commerce/OrderModels.h"

#include "accounts/JsonFields.h"
#include "core/JsonReaders.h"
#include "net/ApiResponse.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {
using JsonFields::optionalString;
using JsonFields::requireInt;
using JsonFields::requireNumber;
using JsonFields::requireString;

// Hands the raw value, of whatever JSON type, to the shared converter instead of demanding a JSON
// number, then narrows the result to int.
int lenientInt(const QJsonObject& json, const char* key) {
    return int(stringToInt(json.value(QLatin1String(key))));
}

double lenientReal(const QJsonObject& json, const char* key) {
    return stringToDouble(json.value(QLatin1String(key)));
}

// Accepts a finite JSON number or a string holding one, with blanks around it allowed: " 12.50 "
// passes. Null, a missing key, a boolean, "" and "abc" do not, and "inf" parses but fails the
// finite test.
bool isNumber(const QJsonValue& value) {
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    bool ok = false;
    const double d = value.isString() ? value.toString().trimmed().toDouble(&ok) : 0.0;
    return ok && std::isfinite(d);
}

qint64 timestamp(const QJsonObject& json, const char* key) {
    return parseTimestamp(json.value(QLatin1String(key)));
}
} // namespace

// Expects seconds, not milliseconds. Zero gives the start of 1970 in local time, which is a valid
// date, so it cannot serve as a mark for "not set".
QDateTime localFromSeconds(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
}

OrderAssistantInfo OrderAssistantInfo::fromJson(const QJsonObject& json) {
    OrderAssistantInfo info;
    info.id = requireString(json, QStringLiteral("id"));
    info.name = requireString(json, QStringLiteral("name"));
    info.icon = optionalString(json, QStringLiteral("icon"));
    info.durationDays = lenientInt(json, "duration_days");
    info.unitPrice = lenientReal(json, "unit_price");
    info.totalPrice = lenientReal(json, "total_price");
    return info;
}

OrderLineItem OrderLineItem::fromJson(const QJsonObject& json) {
    OrderLineItem item;
    item.id = optionalString(json, QStringLiteral("id"));
    item.itemType = requireString(json, QStringLiteral("item_type"));
    item.itemId = requireString(json, QStringLiteral("item_id"));
    item.itemName = requireString(json, QStringLiteral("item_name"));
    item.quantity = lenientInt(json, "quantity");
    item.unitPrice = lenientReal(json, "unit_price");
    item.totalPrice = lenientReal(json, "total_price");
    item.durationDays = lenientInt(json, "duration_days");
    item.membershipType = optionalString(json, QStringLiteral("membership_type"));
    return item;
}

// The ids, order number, type and status are required, and a missing one fails the whole order.
// Amounts stay in the unit the server sent; only OrderDetail::fromResponse divides them.
OrderResponse OrderResponse::fromJson(const QJsonObject& json) {
    OrderResponse o;
    o.id = requireString(json, QStringLiteral("id"));
    o.orderNo = requireString(json, QStringLiteral("order_no"));
    o.userId = requireString(json, QStringLiteral("user_id"));
    o.type = requireString(json, QStringLiteral("type"));
    o.purchaseType = optionalString(json, QStringLiteral("purchase_type"));
    o.status = requireString(json, QStringLiteral("status"));
    o.totalAmount = lenientReal(json, "total_amount");
    // Stored beside the amount so that a genuine zero can be told from an unreadable value: 0 and
    // "0" are readable, null and "abc" are not.
    o.totalAmountReadable = isNumber(json.value(QStringLiteral("total_amount")));
    o.paidAmount = lenientReal(json, "paid_amount");
    if (json.value(QStringLiteral("assistant")).isObject())
        o.assistant = OrderAssistantInfo::fromJson(json.value(QStringLiteral("assistant")).toObject());
    // An absent or non-array "items" leaves the optional unset, while an empty array gives a set
    // but empty list.
    if (json.value(QStringLiteral("items")).isArray()) {
        QList<OrderLineItem> items;
        // An entry that is not an object is read as an empty object, so its missing required keys
        // fail the whole order.
        for (const QJsonValue& v : json.value(QStringLiteral("items")).toArray())
            items << OrderLineItem::fromJson(v.toObject());
        o.items = items;
    }
    o.paymentMethod = optionalString(json, QStringLiteral("payment_method"));
    o.transactionId = optionalString(json, QStringLiteral("transaction_id"));
    o.remark = optionalString(json, QStringLiteral("remark"));
    o.paidAt = timestamp(json, "paid_at");
    o.createdAt = timestamp(json, "created_at");
    o.updatedAt = timestamp(json, "updated_at");
    return o;
}

OrderItemSummary OrderItemSummary::fromJson(const QJsonObject& json) {
    OrderItemSummary item;
    item.itemName = requireString(json, QStringLiteral("item_name"));
    item.quantity = lenientInt(json, "quantity");
    item.unitPrice = lenientReal(json, "unit_price");
    item.durationDays = lenientInt(json, "duration_days");
    return item;
}

OrderSummaryItem OrderSummaryItem::fromJson(const QJsonObject& json) {
    OrderSummaryItem o;
    o.id = requireString(json, QStringLiteral("id"));
    o.orderNo = requireString(json, QStringLiteral("order_no"));
    o.type = requireString(json, QStringLiteral("type"));
    o.purchaseType = optionalString(json, QStringLiteral("purchase_type"));
    o.status = requireString(json, QStringLiteral("status"));
    o.totalAmount = lenientReal(json, "total_amount");
    // A null or missing assistant is allowed and stays unset; one that is present must carry its
    // own id and name.
    if (json.value(QStringLiteral("assistant")).isObject())
        o.assistant = OrderAssistantInfo::fromJson(json.value(QStringLiteral("assistant")).toObject());
    if (json.value(QStringLiteral("items")).isArray()) {
        QList<OrderItemSummary> items;
        for (const QJsonValue& v : json.value(QStringLiteral("items")).toArray())
            items << OrderItemSummary::fromJson(v.toObject());
        o.items = items;
    }
    o.paymentMethod = optionalString(json, QStringLiteral("payment_method"));
    o.createdAt = timestamp(json, "created_at");
    o.paidAt = timestamp(json, "paid_at");
    return o;
}

// Works on a copy of the object, first settling "orders", "page_size" and "total_pages" there,
// then reading the result from the copy. The order matters, because the page count is derived from
// the page size settled before it.
OrderListResponse OrderListResponse::fromData(const QJsonObject& raw) {
    QJsonObject data = raw;
    // The rows may arrive as "orders" or as "items", and "orders" wins if both are arrays. With
    // neither, the list is empty instead of an error.
    if (raw.value(QStringLiteral("orders")).isArray())
        data.insert(QStringLiteral("orders"), raw.value(QStringLiteral("orders")));
    else if (raw.value(QStringLiteral("items")).isArray())
        data.insert(QStringLiteral("orders"), raw.value(QStringLiteral("items")));
    else
        data.insert(QStringLiteral("orders"), QJsonArray());
    // "size" stands in for a missing "page_size", and 10 if both are missing. A "page_size" that
    // is present is left alone, whatever its value.
    if (!data.contains(QStringLiteral("page_size")))
        data.insert(QStringLiteral("page_size"), raw.contains(QStringLiteral("size"))
                                                     ? raw.value(QStringLiteral("size"))
                                                     : QJsonValue(10));
    if (data.value(QStringLiteral("total_pages")).isUndefined() ||
        data.value(QStringLiteral("total_pages")).isNull()) {
        const double total = data.value(QStringLiteral("total")).toDouble(0);
        const QJsonValue sizeValue = data.value(QStringLiteral("page_size"));
        const double size = sizeValue.isNull() ? 10 : sizeValue.toDouble(0);
        // A total of 25 with size 10 gives ceil(2.5) = 3 pages, and a total of 0 is raised to 1. A
        // size below 1 skips the division and gives 1 page; the upper bound keeps the number
        // within int.
        const double pages = size < 1 ? 1 : std::clamp(std::ceil(total / size), 1.0, 999999.0);
        data.insert(QStringLiteral("total_pages"), pages);
    }

    OrderListResponse r;
    for (const QJsonValue& v : data.value(QStringLiteral("orders")).toArray())
        r.orders << OrderSummaryItem::fromJson(v.toObject());
    // Total and page have no fallback, so they are required even when there are no rows.
    r.total = requireInt(data, QStringLiteral("total"));
    r.page = requireInt(data, QStringLiteral("page"));
    r.pageSize = requireInt(data, QStringLiteral("page_size"));
    // A "total_pages" of another type, such as a string, was not replaced above; it is ignored and
    // the field keeps its default.
    if (data.value(QStringLiteral("total_pages")).isDouble())
        r.totalPages = requireInt(data, QStringLiteral("total_pages"));
    return r;
}

SubscribeResponse SubscribeResponse::fromJson(const QJsonObject& json) {
    SubscribeResponse r;
    r.orderId = requireString(json, QStringLiteral("order_id"));
    r.orderNo = requireString(json, QStringLiteral("order_no"));
    r.planId = requireString(json, QStringLiteral("plan_id"));
    // The amount is required here and kept exactly as sent, without division.
    r.amount = requireNumber(json, QStringLiteral("amount"));
    return r;
}

RenewResponse RenewResponse::fromJson(const QJsonObject& json) {
    RenewResponse r;
    r.orderId = requireString(json, QStringLiteral("order_id"));
    r.orderNo = requireString(json, QStringLiteral("order_no"));
    r.membershipType = requireString(json, QStringLiteral("membership_type"));
    // Unlike a subscription, a renewal reads its amount leniently.
    r.amount = lenientReal(json, "amount");
    r.newExpiresAt = stringToInt(json.value(QStringLiteral("new_expires_at")));
    return r;
}

// The amount is strict and stays in the server's unit, while the three times go through the
// timestamp reader.
MembershipHistoryItem MembershipHistoryItem::fromJson(const QJsonObject& json) {
    MembershipHistoryItem r;
    r.id = requireString(json, QStringLiteral("id"));
    r.userId = requireString(json, QStringLiteral("user_id"));
    r.membershipType = requireString(json, QStringLiteral("membership_type"));
    r.action = requireString(json, QStringLiteral("action"));
    r.orderNo = requireString(json, QStringLiteral("order_no"));
    r.amount = requireNumber(json, QStringLiteral("amount"));
    r.startedAt = timestamp(json, "started_at");
    r.expiredAt = timestamp(json, "expired_at");
    r.createdAt = timestamp(json, "created_at");
    return r;
}

// Ignores case, so "Combo" matches. Any unknown type counts as membership, so a new kind of order
// needs its own branch here.
OrderType orderTypeFromWire(const QString& type) {
    const QString t = type.toLower();
    if (t == QLatin1String("assistant"))
        return OrderType::assistant;
    if (t == QLatin1String("combo"))
        return OrderType::combo;
    return OrderType::membership;
}

OrderStatus orderStatusFromWire(const QString& status) {
    const QString s = status.toLower();
    if (s == QLatin1String("paid"))
        return OrderStatus::paid;
    if (s == QLatin1String("success"))
        return OrderStatus::success;
    if (s == QLatin1String("processing"))
        return OrderStatus::processing;
    if (s == QLatin1String("failed"))
        return OrderStatus::failed;
    if (s == QLatin1String("cancelled"))
        return OrderStatus::cancelled;
    if (s == QLatin1String("refunded"))
        return OrderStatus::refunded;
    if (s == QLatin1String("timeout"))
        return OrderStatus::timeout;
    // An unknown status counts as pending, so it is never shown as paid or finished by accident.
    return OrderStatus::pending;
}

// Builds the display form from the parsed order. It cannot fail on an unknown type or status,
// since both conversions have a fallback.
OrderDetail OrderDetail::fromResponse(const OrderResponse& o) {
    OrderDetail d;
    d.orderId = o.id;
    d.orderNo = o.orderNo;
    d.type = orderTypeFromWire(o.type);
    d.status = orderStatusFromWire(o.status);
    // The server's amounts are in hundredths: 1990 becomes 19.9. The line prices below are divided
    // likewise, so the result must not be divided again.
    d.totalAmount = o.totalAmount / 100.0;
    d.paidAmount = o.paidAmount / 100.0;
    // An order without "items" gives an empty list. The fields are filled by position, so this
    // sequence must match the declaration of OrderItemDetail.
    for (const OrderLineItem& line : o.items.value_or(QList<OrderLineItem>{}))
        d.items << OrderItemDetail{line.id,
                                   line.itemType,
                                   line.itemId,
                                   line.itemName,
                                   line.quantity,
                                   line.unitPrice / 100.0,
                                   line.totalPrice / 100.0,
                                   line.durationDays,
                                   line.membershipType};
    d.paymentMethod = o.paymentMethod;
    d.transactionId = o.transactionId;
    d.remark = o.remark;
    d.paidAt = localFromSeconds(o.paidAt);
    d.createdAt = localFromSeconds(o.createdAt);
    d.updatedAt = localFromSeconds(o.updatedAt);
    return d;
}

} // namespace tarnwick
