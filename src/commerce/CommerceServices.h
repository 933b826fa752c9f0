#pragma once

#include "catalogue/ScriptModel.h"
#include "commerce/PurchaseEnvironment.h"
#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class ApiClient;
class Auth;
class ComboPurchase;
class MemberPurchase;
class MemberRepositoryImpl;
class MembershipOrderApiService;
class MembershipPlans;
class OrderApiService;
class OrderHistory;
class OrderRepositoryImpl;
class PaymentApiService;
class Purchase;

// What the commerce side takes from the rest of the client besides the HTTP client and the session.
struct CommerceHooks {
    // Opens an http(s) page in the system browser; false when it cannot.
    std::function<bool(const QUrl&)> openBrowser;
    // Reloads the user's own assistant list after a purchase.
    std::function<void()> reloadUserAssistants;
    // The assistant as the catalogue list already holds it.
    std::function<std::optional<ScriptModel>(const QString& id)> findInCatalogue;
    // The assistant's detail from the server.
    std::function<QCoro::Task<Result<ScriptModel>>(QString id)> scriptDetail;
    CommerceTimings timings;
};

// The commerce side of the client: API services, repositories and the purchase state holders.
// The membership and combined purchases live as long as this object once created; the single-assistant
// purchase and the history are created per screen.
class CommerceServices {
public:
    CommerceServices(ApiClient& client, Auth& auth, CommerceHooks hooks);
    ~CommerceServices();
    CommerceServices(const CommerceServices&) = delete;
    CommerceServices& operator=(const CommerceServices&) = delete;

    OrderRepositoryImpl& orderRepository() { return *m_orderRepository; }
    MemberRepositoryImpl& memberRepository() { return *m_memberRepository; }
    std::shared_ptr<OrderRepositoryImpl> sharedOrderRepository() { return m_orderRepository; }
    std::shared_ptr<MemberRepositoryImpl> sharedMemberRepository() { return m_memberRepository; }
    PurchaseEnvironment& environment() { return m_environment; }
    const CommerceHooks& hooks() const { return m_hooks; }
    Auth& auth() { return m_auth; }

    // The screens hand in the client's one opener of server links.
    void setBrowserOpener(std::function<bool(const QUrl&)> opener);

    MembershipPlans& membershipPlans();
    MemberPurchase& memberPurchase();
    ComboPurchase& comboPurchase();
    std::unique_ptr<Purchase> createPurchase();
    std::unique_ptr<OrderHistory> createOrderHistory();

    // The assistant for a purchase page: the catalogue entry, with the server's price options when the
    // entry has none and is not free; an assistant the catalogue does not hold is described by the
    // server's detail, or stays a "加载中..." stand-in (not `loaded`) when that fails.
    struct PurchaseScript {
        ScriptModel script;
        bool loaded = false;
    };
    QCoro::Task<PurchaseScript> loadScriptForPurchase(QString id);

private:
    Auth& m_auth;
    CommerceHooks m_hooks;
    std::unique_ptr<PaymentApiService> m_paymentApi;
    std::unique_ptr<OrderApiService> m_orderApi;
    std::unique_ptr<MembershipOrderApiService> m_membershipApi;
    std::shared_ptr<OrderRepositoryImpl> m_orderRepository;
    std::shared_ptr<MemberRepositoryImpl> m_memberRepository;
    OrderHistoryStaleness m_staleness;
    PurchaseEnvironment m_environment;
    std::unique_ptr<MembershipPlans> m_plans;
    std::unique_ptr<MemberPurchase> m_memberPurchase;
    std::unique_ptr<ComboPurchase> m_comboPurchase;
};

} // namespace tarnwick
