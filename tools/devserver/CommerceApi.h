#pragma once

#include "devserver/HttpExchange.h"
#include "devserver/ServerData.h"

#include <QJsonObject>

namespace tarnwick::devserver {

class DevServerImpl;
struct RouteContext;

// Membership plans, subscriptions and renewals, orders, payment methods, payments and the small
// payment page that stands in for a payment provider.
class CommerceApi {
public:
    explicit CommerceApi(DevServerImpl& server);

private:
    HttpReply plans(RouteContext& context);
    HttpReply subscribe(RouteContext& context, bool renew);
    HttpReply history(RouteContext& context);
    HttpReply createOrder(RouteContext& context);
    HttpReply createCombo(RouteContext& context);
    HttpReply listOrders(RouteContext& context);
    HttpReply orderDetail(RouteContext& context);
    HttpReply paymentMethods(RouteContext& context);
    HttpReply createPayment(RouteContext& context);
    HttpReply paymentStatus(RouteContext& context);
    HttpReply cancelPayment(RouteContext& context);
    HttpReply payPage(RouteContext& context);
    HttpReply payAction(RouteContext& context, bool paid);

    OrderRecord& newOrder(const UserRecord& user, const QString& type);
    // Orders that cost nothing are settled at once.
    void settleFreeOrder(OrderRecord& order);
    QJsonObject orderJson(const OrderRecord& order, bool amountsInYuan) const;
    QJsonObject paymentStatusJson(PaymentRecord& payment);
    QString payPageUrl(const PaymentRecord& payment) const;

    DevServerImpl& m_server;
};

} // namespace tarnwick::devserver
