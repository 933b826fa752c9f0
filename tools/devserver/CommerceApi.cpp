/*
 * Sells memberships and assistants: it lists plans, creates orders, opens payments for them and
 * shows the browser page on which a payment is confirmed or failed. An order handler validates the
 * request, lets newOrder() append a record, fills in names and prices and calls settleFreeOrder(),
 * which completes an order that costs nothing. Otherwise the client passes the order number to
 * createPayment(), opens the returned pay page and polls paymentStatus(). The page's buttons lead
 * to payAction(), which hands the outcome to m_server.settlePayment(). Orders and payments live in
 * m_server.data, with prices held in fen and converted only for output.
 */
#include "devserver/CommerceApi.h"

#include "devserver/DevServerImpl.h"
#include "devserver/Replies.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

namespace tarnwick::devserver {

namespace {

// In seconds, like m_server.now(): a payment created at 1000 expires at 1900.
constexpr qint64 kPaymentLifetime = 15 * 60;

// The price of buying the assistant for `days` from the server's own pricing, 0 when it is free; none
// when no enabled option has that duration.
std::optional<qint64> assistantPrice(const AssistantRecord& assistant, int days) {
    // Tested before the pricing list, so a free assistant is accepted with any duration, including
    // the 0 that stands for a missing one.
    if (assistant.isFree)
        return 0;
    // Disabled options are skipped, and of several enabled ones with the same duration the first
    // in the list sets the price.
    const auto option =
        std::find_if(assistant.pricing.cbegin(), assistant.pricing.cend(),
                     [days](const PricingRecord& p) { return p.enabled && p.durationDays == days; });
    if (option == assistant.pricing.cend())
        return std::nullopt;
    return option->currentPrice;
}

// For output only. Sums and comparisons stay in whole fen, because a double cannot hold most cent
// amounts exactly.
double yuan(qint64 fen) {
    return double(fen) / 100.0;
}

QString display(qint64 fen) {
    // The remainder is padded to two digits: 1905 fen gives "¥19.05", where unpadded it would read
    // "¥19.5".
    return QStringLiteral("¥%1.%2").arg(fen / 100).arg(fen % 100, 2, 10, QLatin1Char('0'));
}

// Any type other than membership and combo falls through to the assistant wording. orderJson()
// uses this text as the remark of orders that have none.
QString orderTypeName(const QString& type) {
    if (type == QLatin1String("membership"))
        return QStringLiteral("会员订阅");
    if (type == QLatin1String("combo"))
        return QStringLiteral("合并购买");
    return QStringLiteral("辅助购买");
}

// The title is escaped here but the body is inserted as markup, so callers must escape user text
// before building it. Both values are filled in one pass, which keeps percent signs in the body
// from being taken for placeholders.
QString page(const QString& title, const QString& body) {
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
               "<title>%1</title><style>body{font-family:sans-serif;background:#f4f6fb;"
               "display:flex;justify-content:center;padding-top:60px}"
               ".card{background:#fff;border-radius:12px;padding:32px 40px;min-width:320px;"
               "box-shadow:0 4px 18px rgba(0,0,0,.08)}h1{font-size:20px}"
               ".amount{font-size:32px;color:#e5484d;margin:16px 0}"
               "button{font-size:16px;padding:10px 28px;border:0;border-radius:8px;cursor:pointer;"
               "margin-right:12px}.pay{background:#3b82f6;color:#fff}.fail{background:#eee}</style>"
               "</head><body><div class=\"card\">%2</div></body></html>")
        .arg(title.toHtmlEscaped(), body);
}

} // namespace

// The handlers capture `this`, so the object must outlive the server's use of these routes.
// Subscribe and renew share one method, as do confirm and fail, with the flag telling them apart.
CommerceApi::CommerceApi(DevServerImpl& server)
    : m_server(server) {
    server.addRoute("GET", "/api/v1/memberships/plans", Access::Session,
                    [this](RouteContext& c) { return plans(c); });
    server.addRoute("POST", "/api/v1/memberships/subscribe", Access::Session,
                    [this](RouteContext& c) { return subscribe(c, false); });
    server.addRoute("POST", "/api/v1/memberships/renew", Access::Session,
                    [this](RouteContext& c) { return subscribe(c, true); });
    server.addRoute("GET", "/api/v1/memberships/history", Access::Session,
                    [this](RouteContext& c) { return history(c); });
    server.addRoute("POST", "/api/v1/orders", Access::Session,
                    [this](RouteContext& c) { return createOrder(c); });
    server.addRoute("GET", "/api/v1/orders", Access::Session,
                    [this](RouteContext& c) { return listOrders(c); });
    server.addRoute("POST", "/api/v1/orders/combo", Access::Session,
                    [this](RouteContext& c) { return createCombo(c); });
    server.addRoute("GET", "/api/v1/orders/{id}", Access::Session,
                    [this](RouteContext& c) { return orderDetail(c); });
    server.addRoute("GET", "/api/v1/payment-methods", Access::Session,
                    [this](RouteContext& c) { return paymentMethods(c); });
    server.addRoute("POST", "/api/v1/payments", Access::Session,
                    [this](RouteContext& c) { return createPayment(c); });
    server.addRoute("GET", "/api/v1/payments/{id}/status", Access::Session,
                    [this](RouteContext& c) { return paymentStatus(c); });
    server.addRoute("DELETE", "/api/v1/payments/{id}", Access::Session,
                    [this](RouteContext& c) { return cancelPayment(c); });
    // The pay routes are public because they are opened in a browser or on the phone that scanned
    // the QR code, where the client's session is not available. They find the payment by the id in
    // the path alone.
    server.addRoute("GET", "/pay/{id}", Access::Public, [this](RouteContext& c) { return payPage(c); });
    server.addRoute("POST", "/pay/{id}/confirm", Access::Public,
                    [this](RouteContext& c) { return payAction(c, true); });
    server.addRoute("POST", "/pay/{id}/fail", Access::Public,
                    [this](RouteContext& c) { return payAction(c, false); });
}

HttpReply CommerceApi::plans(RouteContext&) {
    QJsonArray array;
    for (const PlanRecord& p : std::as_const(m_server.data.plans)) {
        QJsonObject plan{{"id", p.id},
                         {"name", p.name},
                         {"type", p.type},
                         {"duration_days", p.durationDays},
                         {"price", yuan(p.priceFen)},
                         {"original_price", yuan(p.originalPriceFen)},
                         {"features", QJsonArray::fromStringList(p.features)},
                         {"is_recommend", p.isRecommend}};
        // `discount` is left out when empty, so clients have to treat the key as optional.
        if (!p.discount.isEmpty())
            plan.insert("discount", p.discount);
        array << plan;
    }
    return Replies::success(QJsonObject{{"plans", array}});
}

// Appends the order first and returns a reference to the stored record, which the caller then
// completes. The reference points into m_server.data.orders and must not be used after another
// order is appended. Callers finish their checks before calling, so a refused request leaves no
// order behind.
OrderRecord& CommerceApi::newOrder(const UserRecord& user, const QString& type) {
    OrderRecord order;
    order.id = QStringLiteral("o-") + ServerData::randomHex(8);
    // The number is "TW", 14 digits of local time and 6 random digits. The upper bound of
    // bounded() is exclusive, so the random part runs from 100000 to 999999 and has a fixed width.
    order.orderNo = QStringLiteral("TW") +
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) +
                    QString::number(QRandomGenerator::global()->bounded(100000, 1000000));
    order.userId = user.id;
    order.type = type;
    order.createdAt = m_server.now();
    order.updatedAt = order.createdAt;
    m_server.data.orders.append(order);
    return m_server.data.orders.last();
}

// Call it last, once totalFen and the plan or assistant fields are set, since applyPaidOrder()
// receives the order as it stands. A zero total skips the payment step and gets a made-up
// transaction id starting with FREE; for other totals this does nothing.
void CommerceApi::settleFreeOrder(OrderRecord& order) {
    if (order.totalFen == 0)
        m_server.applyPaidOrder(order, QString(),
                                QStringLiteral("FREE") + ServerData::randomHex(6).toUpper());
}

HttpReply CommerceApi::subscribe(RouteContext& c, bool renew) {
    const PlanRecord* plan = m_server.data.plan(c.json.value("plan_id").toString());
    if (!plan)
        return Replies::failure(1001, QStringLiteral("会员套餐不存在"));
    OrderRecord& order = newOrder(*c.user, QStringLiteral("membership"));
    order.action = renew ? QStringLiteral("renew") : QStringLiteral("subscribe");
    // Name, type, duration and price are copied into the order, so a later change to the plan does
    // not alter what was bought or what it costs.
    order.planId = plan->id;
    order.planName = plan->name;
    order.membershipType = plan->type;
    order.planDays = plan->durationDays;
    order.planPriceFen = plan->priceFen;
    order.totalFen = plan->priceFen;
    order.remark = (renew ? QStringLiteral("续费") : QStringLiteral("订阅")) + plan->name;
    // Copied before settling, so the replies below do not depend on the order reference after
    // applyPaidOrder() has run.
    const QString orderId = order.id;
    const QString orderNo = order.orderNo;
    settleFreeOrder(order);
    if (!renew)
        return Replies::success(QJsonObject{{"order_id", orderId},
                                            {"order_no", orderNo},
                                            {"plan_id", plan->id},
                                            {"amount", yuan(plan->priceFen)}});
    // The new period follows the current one if that still lies ahead, otherwise it starts now.
    // With ten days left, a 30-day plan gives an end 40 days from now. For a plan with a price
    // this is a forecast, because nothing has been paid yet.
    const qint64 start = std::max(m_server.now(), c.user->memberEnd);
    // The duration is widened to qint64 before it is multiplied by 86400; as a 32-bit int the
    // product would overflow from 24856 days on.
    return Replies::success(QJsonObject{{"order_id", orderId},
                                        {"order_no", orderNo},
                                        {"membership_type", plan->type},
                                        {"amount", yuan(plan->priceFen)},
                                        {"new_expires_at", start + qint64(plan->durationDays) * 86400}});
}

HttpReply CommerceApi::history(RouteContext& c) {
    bool ok = false;
    int limit = c.request.queryValue(QStringLiteral("limit")).toInt(&ok);
    // A missing, non-numeric, zero or negative limit falls back to 20 entries.
    if (!ok || limit <= 0)
        limit = 20;
    // Holds pointers into the stored list instead of copies. They stay valid because nothing is
    // added to the history before the reply is built.
    QList<const MembershipHistoryRecord*> mine;
    for (const MembershipHistoryRecord& r : std::as_const(m_server.data.membershipHistory))
        if (r.userId == c.user->id)
            mine << &r;
    // Newest first. The stable sort keeps records with the same second in their stored order, so
    // repeated requests list them alike.
    std::stable_sort(mine.begin(), mine.end(),
                     [](const auto* a, const auto* b) { return a->createdAt > b->createdAt; });
    QJsonArray array;
    // mid() stops at the end of the list, so a limit above the number of records is harmless.
    // Unlike the plan prices, `amount` is sent in fen here.
    for (const MembershipHistoryRecord* r : mine.mid(0, limit))
        array << QJsonObject{{"id", r->id},
                             {"user_id", r->userId},
                             {"membership_type", r->membershipType},
                             {"action", r->action},
                             {"order_no", r->orderNo},
                             {"amount", r->amountFen},
                             {"started_at", r->startedAt},
                             {"expired_at", r->expiredAt},
                             {"created_at", r->createdAt}};
    return Replies::success(array);
}

HttpReply CommerceApi::createOrder(RouteContext& c) {
    const QString assistantId = c.json.value("assistant_id").toString();
    // A missing or non-integer value becomes 0. For a priced assistant that finds no option unless
    // one has a duration of 0, and the request is refused below.
    const int days = c.json.value("duration_days").toInt();
    const QString method = c.json.value("payment_method").toString();
    if (assistantId.isEmpty())
        return Replies::failure(1003);
    const AssistantRecord* a = m_server.data.assistant(assistantId);
    if (!a)
        return Replies::failure(4001);
    if (a->offlineType != QLatin1String("online"))
        return Replies::failure(1001, QStringLiteral("该辅助已下架，无法购买"));
    // The price comes from the server's own record; the request only chooses the duration. An
    // empty result means "not for sale with this duration", which differs from a price of 0, so
    // the test must be on the optional and not on its value.
    const std::optional<qint64> price = assistantPrice(*a, days);
    if (!price)
        return Replies::failure(1001, QStringLiteral("不支持的购买时长"));
    OrderRecord& order = newOrder(*c.user, QStringLiteral("assistant"));
    order.assistantId = a->id;
    order.assistantName = a->name;
    // A free assistant is recorded with 0 days whatever duration was asked for.
    order.durationDays = a->isFree ? 0 : days;
    order.assistantPriceFen = *price;
    order.totalFen = *price;
    // Just a note of the client's preference: values other than the two known ones are dropped
    // without an error. The method that counts is chosen in createPayment().
    order.paymentMethod =
        method == QLatin1String("wechat") || method == QLatin1String("alipay") ? method : QString();
    settleFreeOrder(order);
    // Built after settling, so the reply for a free order shows the state that applyPaidOrder()
    // left. The flag asks for amounts in yuan.
    return Replies::success(orderJson(order, true));
}

HttpReply CommerceApi::createCombo(RouteContext& c) {
    const PlanRecord* plan = m_server.data.plan(c.json.value("plan_id").toString());
    if (!plan)
        return Replies::failure(1001, QStringLiteral("会员套餐不存在"));
    const AssistantRecord* a = m_server.data.assistant(c.json.value("assistant_id").toString());
    if (!a)
        return Replies::failure(4001);
    if (a->offlineType != QLatin1String("online"))
        return Replies::failure(1001, QStringLiteral("该辅助已下架，无法购买"));
    const int days = c.json.value("duration_days").toInt();
    const std::optional<qint64> price = assistantPrice(*a, days);
    if (!price)
        return Replies::failure(1001, QStringLiteral("不支持的购买时长"));
    OrderRecord& order = newOrder(*c.user, QStringLiteral("combo"));
    // Decided by whether the user is a member at the moment of ordering, since the request does
    // not say. orderJson() still reports the purchase_type of a combo as "purchase".
    order.action = m_server.isMember(*c.user) ? QStringLiteral("renew") : QStringLiteral("subscribe");
    order.planId = plan->id;
    order.planName = plan->name;
    order.membershipType = plan->type;
    order.planDays = plan->durationDays;
    order.planPriceFen = plan->priceFen;
    order.assistantId = a->id;
    order.assistantName = a->name;
    order.durationDays = a->isFree ? 0 : days;
    order.assistantPriceFen = *price;
    // One total covers both parts: a plan of 3000 fen and an assistant of 1200 fen make 4200. The
    // order is settled as free only when the sum is 0, so a free assistant with a paid plan still
    // needs a payment.
    order.totalFen = plan->priceFen + *price;
    settleFreeOrder(order);
    return Replies::success(orderJson(order, true));
}

// Shared by the order endpoints. The flag changes the unit of the total, the paid amount and the
// `assistant` block, while prices under `items` are in fen either way. A total of 1990 fen is sent
// as 19.9 with the flag and as 1990 without it.
QJsonObject CommerceApi::orderJson(const OrderRecord& o, bool amountsInYuan) const {
    auto amount = [amountsInYuan](qint64 fen) {
        return amountsInYuan ? QJsonValue(yuan(fen)) : QJsonValue(fen);
    };
    QJsonArray items;
    // This test and the next are independent: a membership order yields one item, an assistant
    // order the other, and a combo both. The "-m" and "-a" suffixes keep the two item ids of a
    // combo distinct.
    if (o.type != QLatin1String("assistant"))
        items << QJsonObject{{"id", o.id + QStringLiteral("-m")},
                             {"item_type", "membership"},
                             {"item_id", o.planId},
                             {"item_name", o.planName},
                             {"quantity", 1},
                             {"unit_price", o.planPriceFen},
                             {"total_price", o.planPriceFen},
                             {"duration_days", o.planDays},
                             {"membership_type", o.membershipType}};
    if (!o.assistantId.isEmpty())
        items << QJsonObject{{"id", o.id + QStringLiteral("-a")},
                             {"item_type", "assistant"},
                             {"item_id", o.assistantId},
                             {"item_name", o.assistantName},
                             {"quantity", 1},
                             {"unit_price", o.assistantPriceFen},
                             {"total_price", o.assistantPriceFen},
                             {"duration_days", o.durationDays}};
    QJsonObject json{
        {"id", o.id},
        {"order_no", o.orderNo},
        {"user_id", o.userId},
        {"type", o.type},
        {"purchase_type", o.type == QLatin1String("membership") ? o.action : QStringLiteral("purchase")},
        {"status", o.status},
        {"total_amount", amount(o.totalFen)},
        {"paid_amount", amount(o.paidFen)},
        {"items", items},
        {"remark", o.remark.isEmpty() ? orderTypeName(o.type) : o.remark},
        {"paid_at", o.paidAt},
        {"created_at", o.createdAt},
        {"updated_at", o.updatedAt}};
    // Repeats the assistant's data outside `items`, here in the unit chosen by the flag. Orders
    // without an assistant lack the key, and listOrders() relies on that.
    if (!o.assistantId.isEmpty()) {
        QJsonObject assistant{{"id", o.assistantId},
                              {"name", o.assistantName},
                              {"duration_days", o.durationDays},
                              {"unit_price", amount(o.assistantPriceFen)},
                              {"total_price", amount(o.assistantPriceFen)}};
        json.insert("assistant", assistant);
    }
    // Payment method and transaction id are omitted while empty instead of being sent as empty
    // strings.
    if (!o.paymentMethod.isEmpty())
        json.insert("payment_method", o.paymentMethod);
    if (!o.transactionId.isEmpty())
        json.insert("transaction_id", o.transactionId);
    return json;
}

HttpReply CommerceApi::listOrders(RouteContext& c) {
    const QString status = c.request.queryValue(QStringLiteral("status"));
    QList<const OrderRecord*> mine;
    // An absent status lists all of the user's orders. An unknown one matches none and gives an
    // empty list, not an error.
    for (const OrderRecord& o : std::as_const(m_server.data.orders))
        if (o.userId == c.user->id && (status.isEmpty() || o.status == status))
            mine << &o;
    std::stable_sort(mine.begin(), mine.end(),
                     [](const auto* a, const auto* b) { return a->createdAt > b->createdAt; });
    bool ok = false;
    int size = c.request.queryValue(QStringLiteral("page_size")).toInt(&ok);
    // Keeps the size between 1 and 100: 0 becomes 1 and 500 becomes 100, while a missing or
    // non-numeric value gives 20. The lower bound also protects the division in total_pages.
    size = ok ? std::clamp(size, 1, 100) : 20;
    int pageNo = c.request.queryValue(QStringLiteral("page")).toInt(&ok);
    pageNo = ok ? std::max(pageNo, 1) : 1;
    QJsonArray orders;
    // Covers indexes (page - 1) * size up to page * size, cut off at the end of the list. Page 2
    // with size 20 over 25 orders shows 20 to 24, and a page past the end is empty. The casts make
    // the product qsizetype, so a huge page number does not overflow an int on 64-bit builds.
    for (qsizetype i = qsizetype(pageNo - 1) * size; i < mine.size() && i < qsizetype(pageNo) * size; ++i) {
        const QJsonObject full = orderJson(*mine.at(i), false);
        // The list shows a reduced form of the order, with four fields per item. Anything added to
        // orderJson() has to be copied here as well to appear in the list.
        QJsonArray items;
        for (const QJsonValue& item : full.value("items").toArray())
            items << QJsonObject{{"item_name", item["item_name"]},
                                 {"quantity", item["quantity"]},
                                 {"unit_price", item["unit_price"]},
                                 {"duration_days", item["duration_days"]}};
        QJsonObject summary{{"id", full["id"]},
                            {"order_no", full["order_no"]},
                            {"type", full["type"]},
                            {"purchase_type", full["purchase_type"]},
                            {"status", full["status"]},
                            {"total_amount", full["total_amount"]},
                            {"items", items},
                            {"created_at", full["created_at"]},
                            {"paid_at", full["paid_at"]}};
        if (full.contains("assistant"))
            summary.insert("assistant", full["assistant"]);
        if (full.contains("payment_method"))
            summary.insert("payment_method", full["payment_method"]);
        orders << summary;
    }
    // `total` counts all matching orders, not those on this page. The page count rounds up: 41
    // orders at size 20 give (41 + 19) / 20 = 3, and an empty list still reports one page.
    return Replies::success(QJsonObject{{"orders", orders},
                                        {"total", int(mine.size())},
                                        {"page", pageNo},
                                        {"page_size", size},
                                        {"total_pages", std::max(1, int((mine.size() + size - 1) / size))}});
}

HttpReply CommerceApi::orderDetail(RouteContext& c) {
    // The user's id goes into the lookup, and an empty result is answered with error 6001.
    const OrderRecord* order = m_server.data.order(c.user->id, c.args.value(0));
    if (!order)
        return Replies::failure(6001);
    return Replies::success(orderJson(*order, false));
}

HttpReply CommerceApi::paymentMethods(RouteContext&) {
    QJsonArray items;
    // Disabled methods are listed too, marked by `is_enabled`; createPayment() refuses them if one
    // is chosen anyway.
    for (const PaymentMethodRecord& m : std::as_const(m_server.data.paymentMethods))
        items << QJsonObject{{"id", m.id},
                             {"name", m.name},
                             {"method_type", m.methodType},
                             {"is_enabled", m.enabled},
                             {"channel_id", m.channelId},
                             {"icon_url", m.iconUrl}};
    return Replies::success(QJsonObject{{"items", items}});
}

// The same address serves as QR code content and as browser link, and leads to the /pay/{id}
// route.
QString CommerceApi::payPageUrl(const PaymentRecord& payment) const {
    return m_server.absoluteUrl(QStringLiteral("/pay/") + payment.id);
}

HttpReply CommerceApi::createPayment(RouteContext& c) {
    const QString orderNo = c.json.value("order_no").toString();
    const QString methodId = c.json.value("payment_method_id").toString();
    if (orderNo.isEmpty() || methodId.isEmpty())
        return Replies::failure(1003);
    // The user id in the request is optional. When sent, it must name the signed-in user; the
    // payment is always recorded for the session's user.
    const QString userId = c.json.value("user_id").toString();
    if (!userId.isEmpty() && userId != c.user->id)
        return Replies::failure(2004, QStringLiteral("不能为其他用户创建支付"));
    OrderRecord* order = m_server.data.order(c.user->id, orderNo);
    if (!order)
        return Replies::failure(6001);
    // Paid orders get their own error code before the general test, which would otherwise report
    // them as closed.
    if (order->status == QLatin1String("paid"))
        return Replies::failure(6002);
    if (order->status != QLatin1String("pending"))
        return Replies::failure(1001, QStringLiteral("订单已关闭"));
    const PaymentMethodRecord* method = m_server.data.paymentMethod(methodId);
    if (!method || !method->enabled)
        return Replies::failure(1001, QStringLiteral("支付方式不可用"));
    // The amount is the order's; a client that asks for another one is refused rather than believed.
    if (c.json.contains("amount") && qint64(c.json.value("amount").toDouble(-1)) != order->totalFen)
        return Replies::failure(1001, QStringLiteral("支付金额与订单金额不符"));

    // Each accepted request adds a new payment, so an order can collect several, for instance
    // after one has timed out. Amount and order number are copied from the order, which itself is
    // not changed here.
    PaymentRecord payment;
    payment.id = QStringLiteral("pay_") + ServerData::randomHex(12);
    payment.orderNo = order->orderNo;
    payment.userId = c.user->id;
    payment.methodId = method->id;
    // Derived from the display name: a name containing 微信 means wechat and anything else alipay.
    // Renaming a method can therefore change the provider that clients see.
    payment.provider =
        method->name.contains(QStringLiteral("微信")) ? QStringLiteral("wechat") : QStringLiteral("alipay");
    payment.description = c.json.value("description").toString().left(200);
    payment.amountFen = order->totalFen;
    payment.createdAt = m_server.now();
    payment.expiresAt = payment.createdAt + kPaymentLifetime;
    // The list gets its own copy. The local record serves only to build the reply, so changes made
    // to it from here on would not be stored.
    m_server.data.payments.append(payment);

    // Methods of a type other than "qr_code" are treated as browser payments.
    const bool qr = method->methodType == QLatin1String("qr_code");
    QJsonObject data{{"payment_id", payment.id},
                     {"order_no", payment.orderNo},
                     {"status", payment.status},
                     {"provider", payment.provider},
                     {"amount", QJsonObject{{"fen", payment.amountFen},
                                            {"yuan", yuan(payment.amountFen)},
                                            {"display", display(payment.amountFen)}}},
                     {"client_hints", QJsonObject{{"pay_method", qr ? "qr_code" : "browser"},
                                                  {"expected_time", "1-3分钟"},
                                                  {"tips", QJsonArray{qr ? "请使用手机扫码完成支付"
                                                                         : "请在打开的网页中完成支付"}}}},
                     {"expires_at", Replies::isoTime(payment.expiresAt)}};
    // Both ways lead to the same pay page. Only the key differs: `qr_code` holds the address to be
    // drawn as a code, `pay_url` the one to open.
    if (qr) {
        data.insert("qr_code", payPageUrl(payment));
        data.insert("prepay_params", QJsonObject{{"pay_type", "qr_code"}});
    } else {
        data.insert("prepay_params", QJsonObject{{"pay_type", "browser"}, {"pay_url", payPageUrl(payment)}});
    }
    return Replies::success(data);
}

// Does more than build JSON: it is also the place where an overdue payment changes to "timeout",
// which is why it takes a non-const reference. payPage() and payAction() call it for that effect
// alone and drop the result.
QJsonObject CommerceApi::paymentStatusJson(PaymentRecord& p) {
    // Expiry is noticed when a payment is looked at, with no timer involved. The limit itself
    // already counts as expired: a payment with expiresAt 1900 is timed out at 1900. Other states
    // are left alone, so a successful payment does not time out later.
    if (p.status == QLatin1String("pending") && p.expiresAt <= m_server.now()) {
        p.status = QStringLiteral("timeout");
        p.failureReason = QStringLiteral("支付已超时");
    }
    // Read after the expiry step, so that can_cancel and next_action agree with the status in the
    // same reply.
    const bool pending = p.status == QLatin1String("pending");
    QJsonObject json{
        {"payment_id", p.id},
        {"order_no", p.orderNo},
        {"status", p.status},
        {"amount",
         QJsonObject{{"fen", p.amountFen}, {"yuan", yuan(p.amountFen)}, {"display", display(p.amountFen)}}},
        {"provider", p.provider},
        {"expires_at", Replies::isoTime(p.expiresAt)},
        {"failure_reason", p.failureReason},
        {"can_retry", p.status == QLatin1String("failed") || p.status == QLatin1String("timeout")},
        {"can_cancel", pending},
        {"next_action", pending ? "wait" : "none"}};
    if (!p.transactionId.isEmpty())
        json.insert("transaction_id", p.transactionId);
    // A paidAt of 0 means not paid yet, and the key is then omitted.
    if (p.paidAt > 0)
        json.insert("paid_at", Replies::isoTime(p.paidAt));
    return json;
}

HttpReply CommerceApi::paymentStatus(RouteContext& c) {
    PaymentRecord* payment = m_server.data.payment(c.args.value(0));
    // A payment of another user gets the same answer as an unknown id, so the caller cannot tell
    // the two apart.
    if (!payment || payment->userId != c.user->id)
        return Replies::failure(6001, QStringLiteral("支付记录不存在"));
    return Replies::success(paymentStatusJson(*payment));
}

HttpReply CommerceApi::cancelPayment(RouteContext& c) {
    PaymentRecord* payment = m_server.data.payment(c.args.value(0));
    if (!payment || payment->userId != c.user->id)
        return Replies::failure(6001, QStringLiteral("支付记录不存在"));
    if (payment->status == QLatin1String("success"))
        return Replies::failure(6004);
    // Only a pending payment changes. One that has failed, timed out or been cancelled keeps its
    // state and reason, yet the reply is still a success, so cancelling twice does no harm. The
    // order is not touched, and a new payment can be opened for it while it is pending.
    if (payment->status == QLatin1String("pending")) {
        payment->status = QStringLiteral("cancelled");
        payment->failureReason = QStringLiteral("用户取消支付");
    }
    return Replies::success(QJsonValue::Null, QStringLiteral("支付已取消"));
}

HttpReply CommerceApi::payPage(RouteContext& c) {
    PaymentRecord* payment = m_server.data.payment(c.args.value(0));
    if (!payment)
        return Replies::html(page(QStringLiteral("支付"), QStringLiteral("<h1>支付记录不存在</h1>")), 404);
    // Called for its side effect: a payment past its time becomes "timeout" first, so the page
    // does not offer buttons for it.
    paymentStatusJson(*payment);
    // The id becomes part of the form addresses below, so it is percent-encoded for use in a path.
    const QString id = QString::fromLatin1(QUrl::toPercentEncoding(payment->id));
    // The description came from the client and page() does not escape the body, so it has to be
    // escaped here.
    QString body = QStringLiteral("<h1>星梭工坊 收银台</h1><p>%1</p><div class=\"amount\">%2</div>")
                       .arg(payment->description.toHtmlEscaped(), display(payment->amountFen));
    // Buttons appear only while the payment is pending. Success gets its own text, and the
    // remaining states share a line that shows the raw status.
    if (payment->status == QLatin1String("pending"))
        body += QStringLiteral("<form method=\"post\" action=\"/pay/%1/confirm\" style=\"display:inline\">"
                               "<button class=\"pay\" type=\"submit\">确认支付</button></form>"
                               "<form method=\"post\" action=\"/pay/%1/fail\" style=\"display:inline\">"
                               "<button class=\"fail\" type=\"submit\">模拟支付失败</button></form>")
                    .arg(id);
    else if (payment->status == QLatin1String("success"))
        body += QStringLiteral("<p>支付成功，请返回客户端。</p>");
    else
        body += QStringLiteral("<p>该支付已结束（%1）。</p>").arg(payment->status.toHtmlEscaped());
    return Replies::html(page(QStringLiteral("星梭工坊 收银台"), body));
}

HttpReply CommerceApi::payAction(RouteContext& c, bool paid) {
    PaymentRecord* payment = m_server.data.payment(c.args.value(0));
    if (!payment)
        return Replies::html(page(QStringLiteral("支付"), QStringLiteral("<h1>支付记录不存在</h1>")), 404);
    // Has to run before settling, so that a payment confirmed too late reaches settlePayment() as
    // "timeout" and no longer as "pending".
    paymentStatusJson(*payment);
    // The failure reason is empty for a confirmation and a fixed text for a simulated failure.
    m_server.settlePayment(*payment, paid, paid ? QString() : QStringLiteral("支付渠道返回失败"));
    // Looks the payment up again and answers the POST with the same page, which now shows the
    // state after settling.
    return payPage(c);
}

} // namespace tarnwick::devserver
