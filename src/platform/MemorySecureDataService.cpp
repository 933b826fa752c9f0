/*
 * Keeps the secure storage's values in an in-memory map, so nothing outlasts the object and no
 * operation has to wait. While m_failing is set, the operations return a failure before touching
 * the map, which keeps its contents.
 */
#include "platform/SecureDataService.h"

namespace tarnwick {

namespace {
Failure storageFailure() {
    return CacheFailure(QStringLiteral("安全存储不可用"));
}
} // namespace

QCoro::Task<Result<std::optional<QString>>> MemorySecureDataService::read(QString key) {
    if (m_failing)
        co_return storageFailure();
    const auto it = m_values.constFind(key);
    // An absent key gives no value, while a stored empty text comes back as a value.
    co_return it == m_values.constEnd() ? std::optional<QString>() : std::optional<QString>(*it);
}

QCoro::Task<VoidResult> MemorySecureDataService::write(QString key, QString value) {
    if (m_failing)
        co_return storageFailure();
    m_values.insert(key, value);
    co_return VoidResult();
}

QCoro::Task<VoidResult> MemorySecureDataService::remove(QString key) {
    if (m_failing)
        co_return storageFailure();
    // Removing an absent key changes nothing and still succeeds.
    m_values.remove(key);
    co_return VoidResult();
}

QCoro::Task<Result<QMap<QString, QString>>> MemorySecureDataService::readAll() {
    if (m_failing)
        co_return storageFailure();
    // QCoro moves from an lvalue whose type differs from the task's result: hand it a copy.
    const QMap<QString, QString> copy = m_values;
    co_return copy;
}

} // namespace tarnwick
