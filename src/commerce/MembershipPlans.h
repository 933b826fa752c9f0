#pragma once

#include "commerce/MembershipOrderApiService.h"
#include "commerce/MembershipPlan.h"

#include <QObject>

namespace tarnwick {

// The plan list of the membership and combined purchase pages. Starts loading when created.
class MembershipPlans : public QObject {
    Q_OBJECT
public:
    explicit MembershipPlans(MembershipOrderApiService& api, QObject* parent = nullptr);

    const MembershipPlansState& state() const { return m_state; }
    // Back to the initial state, then reload.
    void refresh();

signals:
    void changed();

private:
    QCoro::Task<> load();
    void setState(MembershipPlansState state);

    MembershipOrderApiService& m_api;
    MembershipPlansState m_state;
    int m_loadGeneration = 0;
};

} // namespace tarnwick
