#pragma once

#include "accounts/UserModel.h"
#include "commerce/CommerceTimings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

namespace tarnwick {

class MemberRepository;
class OrderRepository;

// Tells an open purchase history that its rows are out of date; a history opened later loads anyway.
class OrderHistoryStaleness : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void markStale() {
        ++m_generation;
        emit staleMarked();
    }
    int generation() const { return m_generation; }

signals:
    void staleMarked();

private:
    int m_generation = 0;
};

// What every purchase flow needs from the rest of the client.
struct PurchaseEnvironment {
    OrderRepository* orders = nullptr;
    MemberRepository* members = nullptr;
    OrderHistoryStaleness* history = nullptr;
    // The signed-in user, none when signed out.
    std::function<std::optional<UserModel>()> currentUser;
    // Reloads the account record (membership flag and expiry included).
    std::function<QCoro::Task<>()> refreshAccount;
    // Reloads the user's own assistants so a bought one shows up at once.
    std::function<void()> reloadUserAssistants;
    // Opens an http(s) page in the system browser; false when it cannot be opened.
    std::function<bool(const QUrl&)> openBrowser;
    CommerceTimings timings;
};

} // namespace tarnwick
