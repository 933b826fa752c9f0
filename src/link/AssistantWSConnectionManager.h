#pragma once

#include "link/ConnectionInfo.h"

#include <QStringList>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace tarnwick {

// The registry of connected assistants: one ConnectionInfo per assistant id.
//
// Mutations (add, remove, connection closed, heartbeat and status updates, dispose) run one at a time: a
// mutation requested while another runs (closing a socket can call back into the registry) is queued and
// runs, in request order, right after the running one. Lookups are never queued.
class AssistantWSConnectionManager {
public:
    AssistantWSConnectionManager() = default;
    ~AssistantWSConnectionManager();
    AssistantWSConnectionManager(const AssistantWSConnectionManager&) = delete;
    AssistantWSConnectionManager& operator=(const AssistantWSConnectionManager&) = delete;

    // Adds a record, or replaces the id's record (the old one is disposed and its channel closed).
    void addConnection(std::shared_ptr<ConnectionInfo> record);
    // Drops the id's record, disposes it and closes its channel.
    void removeConnection(const QString& assistantId);
    // Marks the record disconnected and opens its reconnect window; if it is still disconnected when
    // the window ends, the record is removed.
    void handleConnectionClosed(const QString& assistantId);
    void updateHeartbeat(const QString& assistantId);
    void updateStatus(const QString& assistantId, const QString& state,
                      const std::optional<QJsonObject>& validateResult);
    // Removes every record.
    void dispose();

    // The id's record, or null (logged).
    std::shared_ptr<ConnectionInfo> getConnection(const QString& assistantId) const;
    // Same without the log line, for callers that only ask whether an id is registered.
    std::shared_ptr<ConnectionInfo> findConnection(const QString& assistantId) const;
    QStringList getAllAssistantIds() const;
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    // "total_connections", "active_connections", "timeout_connections", "active_ids", "timeout_ids".
    QVariantMap getStatistics() const;

private:
    void runOperation(std::function<void()> operation);
    void doAdd(const std::shared_ptr<ConnectionInfo>& record);
    void doRemove(const QString& assistantId);
    void doConnectionClosed(const QString& assistantId);

    std::map<QString, std::shared_ptr<ConnectionInfo>> m_connections;
    bool m_operationRunning = false;
    std::deque<std::function<void()>> m_queue;
    // Lets a reconnect window that outlives the registry notice it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarnwick
