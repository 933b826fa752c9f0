/*
 * Loads the membership plans and publishes them as one state value. The constructor and refresh
 * both start load, which ends in a failure message, a message for an empty list, or the plans;
 * setState emits changed only when the value differs.
 */
#include "commerce/MembershipPlans.h"

#include "core/AppLogger.h"

#include <QPointer>

namespace tarnwick {

MembershipPlans::MembershipPlans(MembershipOrderApiService& api, QObject* parent)
    : QObject(parent)
    , m_api(api) {
    load();
}

void MembershipPlans::setState(MembershipPlansState state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit changed();
}

void MembershipPlans::refresh() {
    setState(MembershipPlansState{});
    load();
}

QCoro::Task<> MembershipPlans::load() {
    // Becomes null if this object is destroyed during the await, so it must be checked before any
    // member is read.
    QPointer<MembershipPlans> self(this);
    const int generation = ++m_loadGeneration;
    const auto result = co_await m_api.getMembershipPlans();
    // Only the latest load may write.
    if (!self || generation != m_loadGeneration)
        co_return;
    if (result.isFailure()) {
        AppLogger::error(QStringLiteral("[会员套餐] 加载失败: %1").arg(result.failure()->message()));
        setState(MembershipPlansState{{}, false, result.failure()->message()});
    } else if (result.value().isEmpty()) {
        setState(MembershipPlansState{{}, false, QStringLiteral("暂无可用套餐，请稍后重试")});
    } else {
        setState(MembershipPlansState{result.value(), false, std::nullopt});
    }
}

} // namespace tarnwick
