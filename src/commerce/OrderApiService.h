#pragma once

#include "commerce/OrderModels.h"
#include "commerce/PaymentEnums.h"
#include "net/BaseApiService.h"

namespace tarnwick {

// The order endpoints: assistant and combined orders, the paid-order list and one order's detail.
// A success without "data" is a value of none; the repository words that failure.
class OrderApiService : public BaseApiService {
public:
    explicit OrderApiService(ApiClient& client);

    QCoro::Task<Result<std::optional<OrderResponse>>>
    createAssistantOrder(QString assistantId, int durationDays, PaymentMethodType method);
    QCoro::Task<Result<std::optional<OrderResponse>>> createComboOrder(QString assistantId, int durationDays,
                                                                       QString planId);
    QCoro::Task<Result<OrderListResponse>> getOrderList();
    QCoro::Task<Result<std::optional<OrderResponse>>> getOrderDetail(QString orderId);
};

} // namespace tarnwick
