/*
 * Holds the purchase history and derives the visible page from it. Each change copies the current
 * state, edits the copy and passes it to setState, which emits changed if anything differs. Loads
 * and detail requests are coroutines that re-read the state after waiting, and m_loadGeneration
 * tells them whether their answer still belongs to the current list. Filtering and paging are
 * computed on request from the full list and never alter it.
 */
#include "commerce/OrderHistory.h"

#include "accounts/Auth.h"
#include "commerce/OrderRepository.h"
#include "commerce/PurchaseEnvironment.h"

#include <QTimer>
#include <algorithm>

namespace tarnwick {

QList<OrderItem> OrderHistoryState::filteredOrders() const {
    QList<OrderItem> rows;
    const QString keyword = filter.searchKeyword.toLower();
    for (const OrderItem& row : orders) {
        // The row is dropped only if none of the three texts contains the keyword. Both sides are
        // lowercased, and an empty keyword lets every row through.
        if (!keyword.isEmpty() && !row.productName.toLower().contains(keyword) &&
            !row.details.toLower().contains(keyword) && !row.orderNo.toLower().contains(keyword))
            continue;
        if (filter.orderType && row.orderType != *filter.orderType)
            continue;
        if (filter.startDate && row.createdAt < *filter.startDate)
            continue;
        if (filter.endDate && !(row.createdAt < *filter.endDate))
            continue;
        rows << row;
    }
    return rows;
}

int OrderHistoryState::totalPages() const {
    const auto count = filteredOrders().size();
    // Rounds up: 21 rows at 10 per page give (21 + 9) / 10 = 3 pages. No rows give 0 pages, and a
    // page size of 0 or less avoids the division.
    return pageSize > 0 ? int((count + pageSize - 1) / pageSize) : 0;
}

QList<OrderItem> OrderHistoryState::paginatedOrders() const {
    const QList<OrderItem> rows = filteredOrders();
    // Pages count from 1, so page 3 with 10 rows starts at index 20. Page 0 gives -10, and a page
    // past the end starts beyond the rows; both yield an empty list.
    const qsizetype start = qsizetype(pageSize) * (currentPage - 1);
    if (start < 0 || start >= rows.size())
        return {};
    return rows.mid(start, pageSize);
}

OrderHistory::OrderHistory(OrderRepository& repository, Auth& auth, OrderHistoryStaleness* staleness,
                           QObject* parent)
    : QObject(parent)
    , m_repository(repository)
    , m_auth(auth) {
    connect(&auth, &Auth::changed, this, [this] { followSession(); });
    if (staleness)
        connect(staleness, &OrderHistoryStaleness::staleMarked, this, [this] {
            if (m_auth.state().isAuthenticated())
                loadOrders();
        });
    // Picks up a session that already exists, for which no changed signal may follow.
    followSession();
}

void OrderHistory::followSession() {
    // Retires any load still waiting, so that rows of the previous session cannot land in the
    // state cleared below.
    ++m_loadGeneration;
    setState(OrderHistoryState{});
    if (m_auth.state().isAuthenticated())
        QTimer::singleShot(0, this, [this] { loadOrders(); });
}

void OrderHistory::setState(OrderHistoryState state) {
    // Setting an equal state is silent, so listeners do not refresh for nothing.
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit changed();
}

QCoro::Task<> OrderHistory::loadOrders() {
    QPointer<OrderHistory> self(this);
    // Each load takes a new number; if two overlap, the earlier one finds a different number after
    // its wait and writes nothing.
    const int generation = ++m_loadGeneration;
    OrderHistoryState next = m_state;
    next.isLoading = true;
    next.errorMessage.reset();
    setState(std::move(next));
    const auto result = co_await m_repository.getOrderHistory();
    if (!self || generation != m_loadGeneration)
        co_return;
    // Copied again after the wait, because the filter, page or expanded row may have changed
    // meanwhile and must not be overwritten. On failure the rows already loaded stay.
    next = m_state;
    next.isLoading = false;
    if (result.isFailure()) {
        next.errorMessage = result.failure()->message();
    } else {
        next.orders = result.value();
        // Counts all loaded rows, before any filter.
        next.totalCount = int(result.value().size());
    }
    setState(std::move(next));
}

void OrderHistory::setSearchKeyword(const QString& text) {
    OrderHistoryState next = m_state;
    next.filter.searchKeyword = text;
    // A new filter can shorten the list, so the old page number might point past its end.
    next.currentPage = 1;
    setState(std::move(next));
}

void OrderHistory::setOrderType(std::optional<OrderType> type) {
    OrderHistoryState next = m_state;
    next.filter.orderType = type;
    next.currentPage = 1;
    setState(std::move(next));
}

void OrderHistory::setDateRange(std::optional<QDateTime> start, std::optional<QDateTime> end) {
    OrderHistoryState next = m_state;
    next.filter.startDate = std::move(start);
    next.filter.endDate = std::move(end);
    next.currentPage = 1;
    setState(std::move(next));
}

void OrderHistory::setPageSize(int size) {
    OrderHistoryState next = m_state;
    // A size of 0 or less falls back to 10.
    next.pageSize = size > 0 ? size : 10;
    next.currentPage = 1;
    setState(std::move(next));
}

void OrderHistory::goToPage(int page) {
    OrderHistoryState next = m_state;
    // Taken as given; an out-of-range page shows no rows.
    next.currentPage = page;
    setState(std::move(next));
}

QCoro::Task<> OrderHistory::toggleExpanded(QString orderId) {
    QPointer<OrderHistory> self(this);
    OrderHistoryState next = m_state;
    // A second click on the open row closes it. Only one id is stored, so opening a row closes the
    // previous one.
    if (next.expandedOrderId == orderId) {
        next.expandedOrderId.reset();
        setState(std::move(next));
        co_return;
    }
    next.expandedOrderId = orderId;
    const auto row = std::find_if(next.orders.cbegin(), next.orders.cend(),
                                  [&orderId](const OrderItem& item) { return item.id == orderId; });
    // The detail is fetched once per loaded row; an unknown id or a row that already has its
    // detail needs no request.
    const bool needsDetail = row != next.orders.cend() && !row->detail;
    next.isLoadingDetail = needsDetail;
    setState(std::move(next));
    if (!needsDetail)
        co_return;
    // Read but not advanced: fetching a detail must not cancel a running list load.
    const int generation = m_loadGeneration;
    const auto result = co_await m_repository.getOrderDetail(orderId);
    if (!self)
        co_return;
    next = m_state;
    next.isLoadingDetail = false;
    // If the list was reloaded or the session changed during the wait, the detail is discarded,
    // but the loading mark is still cleared.
    if (result.isSuccess() && generation == m_loadGeneration) {
        for (OrderItem& item : next.orders)
            if (item.id == orderId) {
                item.detail = result.value();
                item.isExpanded = false;
            }
    }
    setState(std::move(next));
}

void OrderHistory::clearError() {
    OrderHistoryState next = m_state;
    next.errorMessage.reset();
    setState(std::move(next));
}

} // namespace tarnwick
