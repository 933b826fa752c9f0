// The commerce records the server sends: orders and their lists, subscriptions and renewals, the
// membership history, membership plans and payments.
#include "FuzzInput.h"
#include "commerce/MembershipPlan.h"
#include "commerce/OrderModels.h"
#include "commerce/PaymentModels.h"

#include <exception>

using namespace tarnwick;

namespace {

// Runs one decoder and swallows std::exception, so a refusal does not keep the later decoders from
// the same object. Anything else thrown still ends the run. The callable runs before attempt
// returns, which is why the lambdas below can capture by reference.
template <typename Decode> void attempt(Decode decode) {
    try {
        decode();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    const auto object = fuzz::jsonObject(data, size);
    if (!object)
        return 0;
    // Decoding and mapping share one attempt: when fromJson throws, fromResponse is not reached.
    attempt([&] { (void)OrderDetail::fromResponse(OrderResponse::fromJson(*object)); });
    attempt([&] {
        const OrderListResponse list = OrderListResponse::fromData(*object);
        // An absent page count is accepted. A broken check aborts rather than throws, so attempt
        // cannot hide it.
        fuzz::require(!list.totalPages || *list.totalPages >= 0, "a page count is never negative");
    });
    attempt([&] { (void)OrderSummaryItem::fromJson(*object); });
    attempt([&] { (void)SubscribeResponse::fromJson(*object); });
    attempt([&] { (void)RenewResponse::fromJson(*object); });
    attempt([&] { (void)MembershipHistoryItem::fromJson(*object); });
    attempt([&] { (void)MembershipPlan::fromJson(*object); });
    attempt([&] { (void)CreatePaymentResponse::fromJson(*object); });
    attempt([&] { (void)PaymentStatusResponse::fromJson(*object); });
    attempt([&] { (void)PaymentMethodItem::fromJson(*object); });
    return 0;
}
