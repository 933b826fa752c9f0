/*
 * Keeps one record per assistant id and passes each mutation through runOperation, which runs it
 * at once or queues it behind the one in progress. The public mutators wrap their work in a
 * closure; the do... workers then change the map and the records directly. Lookups read the map
 * without queueing, also from inside a running operation. The running flag and the queue have no
 * lock, so calls have to come from one thread.
 */
#include "link/AssistantWSConnectionManager.h"

#include "core/AppLogger.h"

#include <exception>

namespace tarnwick {

// Clears the alive flag first, so a reconnect window that ends later returns before it touches
// this object. Records are disposed, but their channels are not closed here; dispose() does that.
AssistantWSConnectionManager::~AssistantWSConnectionManager() {
    *m_alive = false;
    for (auto& [id, record] : m_connections)
        record->dispose();
}

void AssistantWSConnectionManager::runOperation(std::function<void()> operation) {
    if (m_operationRunning) {
        AppLogger::debug(QStringLiteral("⚠️ 操作正在进行中，加入队列"));
        m_queue.push_back(std::move(operation));
        return;
    }
    m_operationRunning = true;
    // A failure of the first operation is held back until the queue is drained and the flag reset.
    // Rethrown at once, it would leave the flag set and every later mutation would only be queued.
    std::exception_ptr failure;
    try {
        operation();
    } catch (...) {
        failure = std::current_exception();
    }
    // The queue is tested again after each entry, so work queued by queued work runs in the same
    // drain: A queues B, B queues C, and the order is A, B, C.
    while (!m_queue.empty()) {
        auto next = std::move(m_queue.front());
        // Popped before it runs, so an entry that throws is not run again. Its caller has long
        // returned, which is why the failure is only logged.
        m_queue.pop_front();
        try {
            next();
        } catch (const std::exception& e) {
            AppLogger::error(QStringLiteral("❌ 执行队列操作失败: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            AppLogger::error(QStringLiteral("❌ 执行队列操作失败: unknown"));
        }
    }
    m_operationRunning = false;
    if (failure)
        std::rethrow_exception(failure);
}

void AssistantWSConnectionManager::addConnection(std::shared_ptr<ConnectionInfo> record) {
    // The closure owns its record: when queued, it runs after this call has returned.
    runOperation([this, record = std::move(record)] { doAdd(record); });
}

void AssistantWSConnectionManager::doAdd(const std::shared_ptr<ConnectionInfo>& record) {
    const QString id = record->assistantId();
    auto existing = m_connections.find(id);
    if (existing != m_connections.end()) {
        AppLogger::warning(QStringLiteral("⚠️ 连接已存在: %1，将替换旧连接").arg(id));
        // The old record leaves the map before it is disposed, so lookups made during disposal
        // don't find it. The local pointer keeps it alive until its channel has been dealt with.
        std::shared_ptr<ConnectionInfo> old = std::move(existing->second);
        m_connections.erase(existing);
        old->dispose();
        // Closing the same channel the new record uses would cut the new link.
        if (old->sharedChannel() != record->sharedChannel())
            old->channel().close();
    }
    m_connections[id] = record;
    AppLogger::info(QStringLiteral("✅ 连接已添加: %1 (总连接数: %2)").arg(id).arg(m_connections.size()));
}

void AssistantWSConnectionManager::removeConnection(const QString& assistantId) {
    runOperation([this, assistantId] { doRemove(assistantId); });
}

void AssistantWSConnectionManager::doRemove(const QString& assistantId) {
    auto it = m_connections.find(assistantId);
    if (it == m_connections.end()) {
        AppLogger::warning(QStringLiteral("⚠️ 尝试删除不存在的连接: %1").arg(assistantId));
        return;
    }
    // As in doAdd, the record is taken out of the map first and held locally, because disposing
    // and closing still need it.
    std::shared_ptr<ConnectionInfo> record = std::move(it->second);
    m_connections.erase(it);
    record->dispose();
    record->channel().close();
    AppLogger::info(
        QStringLiteral("🔌 连接已删除: %1 (剩余连接数: %2)").arg(assistantId).arg(m_connections.size()));
}

void AssistantWSConnectionManager::handleConnectionClosed(const QString& assistantId) {
    runOperation([this, assistantId] { doConnectionClosed(assistantId); });
}

void AssistantWSConnectionManager::doConnectionClosed(const QString& assistantId) {
    auto it = m_connections.find(assistantId);
    if (it == m_connections.end()) {
        AppLogger::warning(
            QStringLiteral("⚠️ 尝试处理不存在的连接关闭: %1").arg(assistantId));
        return;
    }
    // The record stays in the map during the reconnect window, so it still counts in
    // connectionCount().
    it->second->markDisconnected();
    AppLogger::warning(QStringLiteral("⚠️ 连接已关闭，进入重连窗口: %1").arg(assistantId));
    std::weak_ptr<bool> alive = m_alive;
    it->second->startReconnectTimeout([this, alive, assistantId] {
        if (alive.expired() || !*alive.lock())
            return;
        // The id is looked up afresh when the window ends: by then the record may have been
        // replaced or removed, and only one that is still disconnected is dropped.
        const auto current = findConnection(assistantId);
        if (current && current->status() == ConnectionStatus::Disconnected) {
            AppLogger::info(QStringLiteral("🧹 重连超时，清理死连接: %1").arg(assistantId));
            removeConnection(assistantId);
        }
    });
}

void AssistantWSConnectionManager::updateHeartbeat(const QString& assistantId) {
    runOperation([this, assistantId] {
        // Looked up inside the operation, so a queued update acts on the map as the mutations
        // before it left it.
        const auto record = findConnection(assistantId);
        if (!record) {
            AppLogger::warning(
                QStringLiteral("⚠️ 尝试更新不存在连接的心跳: %1").arg(assistantId));
            return;
        }
        record->updateHeartbeat();
        AppLogger::debug(QStringLiteral("💓 心跳更新: %1").arg(assistantId));
    });
}

void AssistantWSConnectionManager::updateStatus(const QString& assistantId, const QString& state,
                                                const std::optional<QJsonObject>& validateResult) {
    runOperation([this, assistantId, state, validateResult] {
        const auto record = findConnection(assistantId);
        if (!record) {
            AppLogger::warning(
                QStringLiteral("⚠️ 尝试更新不存在连接的状态: %1").arg(assistantId));
            return;
        }
        record->updateStatus(state, validateResult);
        AppLogger::debug(QStringLiteral("📊 状态更新: %1 (状态: %2)").arg(assistantId, state));
    });
}

void AssistantWSConnectionManager::dispose() {
    runOperation([this] {
        AppLogger::info(QStringLiteral("🛑 正在释放连接管理器资源..."));
        // The ids are a copy, so doRemove can erase while the loop runs. Going through
        // removeConnection would queue the removals until after this operation.
        for (const QString& id : getAllAssistantIds())
            doRemove(id);
        AppLogger::info(QStringLiteral("✅ 连接管理器资源已释放"));
    });
}

std::shared_ptr<ConnectionInfo>
AssistantWSConnectionManager::getConnection(const QString& assistantId) const {
    auto record = findConnection(assistantId);
    if (!record)
        AppLogger::debug(QStringLiteral("⚠️ 连接不存在: %1").arg(assistantId));
    return record;
}

std::shared_ptr<ConnectionInfo>
AssistantWSConnectionManager::findConnection(const QString& assistantId) const {
    const auto it = m_connections.find(assistantId);
    return it == m_connections.end() ? nullptr : it->second;
}

QStringList AssistantWSConnectionManager::getAllAssistantIds() const {
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(m_connections.size()));
    for (const auto& [id, record] : m_connections)
        ids.append(id);
    return ids;
}

QVariantMap AssistantWSConnectionManager::getStatistics() const {
    QStringList active;
    QStringList timedOut;
    // Each record falls into exactly one list by isTimeout() alone: three records with one timed
    // out give total 3, active 2, timeout 1. A disconnected record gets no list of its own.
    for (const auto& [id, record] : m_connections)
        (record->isTimeout() ? timedOut : active).append(id);
    return {{QStringLiteral("total_connections"), static_cast<int>(m_connections.size())},
            {QStringLiteral("active_connections"), static_cast<int>(active.size())},
            {QStringLiteral("timeout_connections"), static_cast<int>(timedOut.size())},
            {QStringLiteral("active_ids"), active},
            {QStringLiteral("timeout_ids"), timedOut}};
}

} // namespace tarnwick
