#pragma once

#include "platform/SecureDataService.h"

namespace tarnwick::test {

// Encrypted storage stand-in for these tests: a map, and `setFailing(true)` to act like a locked keyring.
// Every value returned is a copy, so reading never disturbs what is stored.
class TestSecureStorage final : public SecureDataService {
public:
    QCoro::Task<Result<std::optional<QString>>> read(QString key) override {
        if (m_failing)
            co_return failure();
        const std::optional<QString> value =
            m_values.contains(key) ? std::optional<QString>(m_values.value(key)) : std::nullopt;
        co_return value;
    }
    QCoro::Task<VoidResult> write(QString key, QString value) override {
        if (m_failing)
            co_return failure();
        m_values.insert(key, value);
        co_return VoidResult();
    }
    QCoro::Task<VoidResult> remove(QString key) override {
        if (m_failing)
            co_return failure();
        m_values.remove(key);
        co_return VoidResult();
    }
    QCoro::Task<Result<QMap<QString, QString>>> readAll() override {
        if (m_failing)
            co_return failure();
        const QMap<QString, QString> copy = m_values;
        co_return copy;
    }

    void setFailing(bool failing) { m_failing = failing; }
    const QMap<QString, QString>& values() const { return m_values; }

private:
    static Failure failure() { return CacheFailure(QStringLiteral("安全存储不可用")); }

    QMap<QString, QString> m_values;
    bool m_failing = false;
};

} // namespace tarnwick::test
