/*
 * Builds the commerce objects and wires them together. The API services sit on the HTTP client,
 * the repositories on the services, and the environment hands the repositories and the client's
 * hooks to the purchases. Plans and the two long-lived purchases are made on first use and share
 * one environment and one plans object, while single purchases and histories are made anew per
 * call.
 */
#include "commerce/CommerceServices.h"

#include "accounts/Auth.h"
#include "catalogue/ScriptModel.h"
#include "commerce/ComboPurchase.h"
#include "commerce/MemberPurchase.h"
#include "commerce/MembershipOrderApiService.h"
#include "commerce/MembershipPlans.h"
#include "commerce/OrderApiService.h"
#include "commerce/OrderHistory.h"
#include "commerce/OrderRepositoryImpl.h"
#include "commerce/PaymentApiService.h"
#include "commerce/Purchase.h"

namespace tarnwick {

// Members are initialised in the order of their declaration, so the services have to stay declared
// above the repositories that take references to them.
CommerceServices::CommerceServices(ApiClient& client, Auth& auth, CommerceHooks hooks)
    : m_auth(auth)
    , m_hooks(std::move(hooks))
    , m_paymentApi(std::make_unique<PaymentApiService>(client))
    , m_orderApi(std::make_unique<OrderApiService>(client))
    , m_membershipApi(std::make_unique<MembershipOrderApiService>(client))
    , m_orderRepository(std::make_shared<OrderRepositoryImpl>(*m_orderApi, *m_membershipApi, *m_paymentApi))
    , m_memberRepository(std::make_shared<MemberRepositoryImpl>(*m_membershipApi)) {
    // Plain pointers: the shared_ptr members keep the repositories alive for as long as the
    // environment is used here.
    m_environment.orders = m_orderRepository.get();
    m_environment.members = m_memberRepository.get();
    m_environment.history = &m_staleness;
    m_environment.currentUser = [this]() -> std::optional<UserModel> {
        const AuthState& state = m_auth.state();
        return state.isAuthenticated() ? state.user : std::nullopt;
    };
    // The QPointer turns a refresh after the session object's destruction into a no-op.
    QPointer<Auth> guardedAuth(&auth);
    m_environment.refreshAccount = [guardedAuth]() -> QCoro::Task<> {
        if (guardedAuth)
            co_await guardedAuth->refreshUserInfo();
    };
    m_environment.reloadUserAssistants = m_hooks.reloadUserAssistants;
    m_environment.openBrowser = m_hooks.openBrowser;
    m_environment.timings = m_hooks.timings;
}

CommerceServices::~CommerceServices() {
    // Both purchases hold a reference to the plans, so they go first. The environment and the API
    // services are still alive while this body runs.
    m_comboPurchase.reset();
    m_memberPurchase.reset();
    m_plans.reset();
}

void CommerceServices::setBrowserOpener(std::function<bool(const QUrl&)> opener) {
    // The environment holds its own copy of the hook, so both are set. The copy has to come before
    // the move, which may leave opener empty.
    m_hooks.openBrowser = opener;
    m_environment.openBrowser = std::move(opener);
}

MembershipPlans& CommerceServices::membershipPlans() {
    if (!m_plans)
        m_plans = std::make_unique<MembershipPlans>(*m_membershipApi);
    return *m_plans;
}

MemberPurchase& CommerceServices::memberPurchase() {
    if (!m_memberPurchase)
        m_memberPurchase = std::make_unique<MemberPurchase>(m_environment, membershipPlans());
    return *m_memberPurchase;
}

ComboPurchase& CommerceServices::comboPurchase() {
    if (!m_comboPurchase)
        m_comboPurchase = std::make_unique<ComboPurchase>(m_environment, membershipPlans());
    return *m_comboPurchase;
}

std::unique_ptr<Purchase> CommerceServices::createPurchase() {
    return std::make_unique<Purchase>(m_environment);
}

std::unique_ptr<OrderHistory> CommerceServices::createOrderHistory() {
    // Gets the same staleness object as the environment's history pointer, which links purchases
    // and histories.
    return std::make_unique<OrderHistory>(*m_orderRepository, m_auth, &m_staleness);
}

// The id is taken by value because it is needed again after the wait. Once resumed, the coroutine
// uses its own locals alone.
QCoro::Task<CommerceServices::PurchaseScript> CommerceServices::loadScriptForPurchase(QString id) {
    std::optional<ScriptModel> found = m_hooks.findInCatalogue ? m_hooks.findInCatalogue(id) : std::nullopt;
    PurchaseScript result;
    result.loaded = found.has_value();
    if (found) {
        result.script = *found;
    } else {
        result.script.id = id;
        result.script.name = QStringLiteral("加载中...");
        result.script.updatedAt = QDateTime::currentDateTime();
    }
    // An entry with price options, or a free one without, needs no request. A paid entry without
    // options takes just the options from the detail and keeps its other fields.
    const bool needsDetail = !found || (result.script.priceOptions.isEmpty() && !result.script.isFree);
    if (needsDetail && m_hooks.scriptDetail) {
        const auto detail = co_await m_hooks.scriptDetail(id);
        if (detail.isSuccess()) {
            if (found) {
                result.script.priceOptions = detail.value().priceOptions;
            } else {
                result.script = detail.value();
                // Keeps the id that was asked for, whatever id the detail carries.
                result.script.id = id;
                result.loaded = true;
            }
        }
    }
    co_return result;
}

} // namespace tarnwick
