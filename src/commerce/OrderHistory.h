#pragma once

#include "commerce/OrderModels.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>

namespace tarnwick {

class Auth;
class OrderHistoryStaleness;
class OrderRepository;

struct OrderHistoryState {
    QList<OrderItem> orders;
    OrderFilter filter;
    int currentPage = 1;
    int pageSize = 10;
    int totalCount = 0;
    bool isLoading = false;
    std::optional<QString> errorMessage;
    std::optional<QString> expandedOrderId;
    bool isLoadingDetail = false;

    // Keyword (product name, details or order number, any case), type, start (inclusive) and end
    // (exclusive), in that order.
    QList<OrderItem> filteredOrders() const;
    int totalPages() const;
    QList<OrderItem> paginatedOrders() const;

    friend bool operator==(const OrderHistoryState&, const OrderHistoryState&) = default;
};

// The purchase history: every paid order and membership record, filtered and paged in the client.
// Follows the session (restarts on every change, loads when signed in) and reloads when a purchase
// marks the history stale.
class OrderHistory : public QObject {
    Q_OBJECT
public:
    OrderHistory(OrderRepository& repository, Auth& auth, OrderHistoryStaleness* staleness,
                 QObject* parent = nullptr);

    const OrderHistoryState& state() const { return m_state; }

    QCoro::Task<> loadOrders();
    QCoro::Task<> refreshOrders() { co_await loadOrders(); }
    void setSearchKeyword(const QString& text);
    void setOrderType(std::optional<OrderType> type);
    void setDateRange(std::optional<QDateTime> start, std::optional<QDateTime> end);
    void setPageSize(int size);
    void goToPage(int page);
    QCoro::Task<> toggleExpanded(QString orderId);
    void clearError();

signals:
    void changed();

private:
    void followSession();
    void setState(OrderHistoryState state);

    OrderRepository& m_repository;
    Auth& m_auth;
    OrderHistoryState m_state;
    int m_loadGeneration = 0;
};

} // namespace tarnwick
