#pragma once

#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

namespace tarnwick {

// Encrypted per-user key-value storage through which every secret of the client goes. A thin layer:
// no caching, no fallback; a storage error reaches the caller as a failed Result.
class SecureDataService {
public:
    virtual ~SecureDataService() = default;

    virtual QCoro::Task<Result<std::optional<QString>>> read(QString key) = 0;
    virtual QCoro::Task<VoidResult> write(QString key, QString value) = 0;
    // "delete" in the product's vocabulary.
    virtual QCoro::Task<VoidResult> remove(QString key) = 0;
    virtual QCoro::Task<Result<QMap<QString, QString>>> readAll() = 0;
};

// In-memory backend for unit tests. `setFailing(true)` makes every call fail like a locked keyring.
class MemorySecureDataService final : public SecureDataService {
public:
    QCoro::Task<Result<std::optional<QString>>> read(QString key) override;
    QCoro::Task<VoidResult> write(QString key, QString value) override;
    QCoro::Task<VoidResult> remove(QString key) override;
    QCoro::Task<Result<QMap<QString, QString>>> readAll() override;

    void setFailing(bool failing) { m_failing = failing; }
    const QMap<QString, QString>& values() const { return m_values; }

private:
    QMap<QString, QString> m_values;
    bool m_failing = false;
};

} // namespace tarnwick
