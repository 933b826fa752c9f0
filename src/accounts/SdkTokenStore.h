#pragma once

#include "accounts/SdkTokenData.h"
#include "core/Result.h"
#include "platform/SecureDataService.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace tarnwick {

// Keeps each assistant's SDK token pair in encrypted storage between runs, as three entries
// "sdk_token:<assistant id>:access", ":refresh" and ":expires_at". Storage errors reach the caller.
class SdkTokenStore {
public:
    static inline const QString kKeyPrefix = QStringLiteral("sdk_token:");

    explicit SdkTokenStore(SecureDataService& storage);

    QCoro::Task<VoidResult> save(SdkTokenData record);
    // None for an empty id or when any of the three entries is absent or empty.
    QCoro::Task<Result<std::optional<SdkTokenData>>> get(QString assistantId);
    QCoro::Task<VoidResult> clear(QString assistantId);
    QCoro::Task<VoidResult> remove(QString assistantId) { return clear(std::move(assistantId)); }
    // Deletes every "sdk_token:" entry of every assistant; other entries stay.
    QCoro::Task<VoidResult> clearAll();

    static QString key(const QString& assistantId, const QString& part);

private:
    SecureDataService& m_storage;
};

} // namespace tarnwick
