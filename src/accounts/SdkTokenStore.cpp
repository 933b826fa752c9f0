/*
 * Maps a token pair to three separate storage entries and back. save, get and clear build their
 * entry names through key, while clearAll finds them by the shared prefix. The operations touch
 * one entry at a time and stop at the first storage error, leaving what was already done in place.
 */
#include "accounts/SdkTokenStore.h"

namespace tarnwick {

namespace {
// These names are part of the stored keys; after a change, pairs saved by earlier runs would no
// longer be found.
const QString kAccess = QStringLiteral("access");
const QString kRefresh = QStringLiteral("refresh");
const QString kExpiresAt = QStringLiteral("expires_at");
} // namespace

SdkTokenStore::SdkTokenStore(SecureDataService& storage)
    : m_storage(storage) {}

// For the id "a1" and the part "access" this gives "sdk_token:a1:access".
QString SdkTokenStore::key(const QString& assistantId, const QString& part) {
    return kKeyPrefix + assistantId + QLatin1Char(':') + part;
}

QCoro::Task<VoidResult> SdkTokenStore::save(SdkTokenData record) {
    if (auto r = co_await m_storage.write(key(record.assistantId, kAccess), record.accessToken);
        r.isFailure())
        co_return r;
    if (auto r = co_await m_storage.write(key(record.assistantId, kRefresh), record.refreshToken);
        r.isFailure())
        co_return r;
    // The expiry goes last, so for an assistant with no earlier entries a save that broke off
    // reads back as none.
    co_return co_await m_storage.write(key(record.assistantId, kExpiresAt), record.expiresAt);
}

QCoro::Task<Result<std::optional<SdkTokenData>>> SdkTokenStore::get(QString assistantId) {
    if (assistantId.isEmpty())
        co_return std::optional<SdkTokenData>();
    // Named containers, not temporaries in the loop header: those would not survive a suspension.
    const QStringList parts{kAccess, kRefresh, kExpiresAt};
    QStringList values;
    for (const QString& part : parts) {
        const auto value = co_await m_storage.read(key(assistantId, part));
        if (value.isFailure())
            co_return *value.failure();
        // One missing part makes the pair unusable, so the remaining parts are not read.
        if (!value.value() || value.value()->isEmpty())
            co_return std::optional<SdkTokenData>();
        values.append(*value.value());
    }
    // The indexes follow the order of parts above: access, refresh, expiry. Reordering that list
    // would swap the fields.
    co_return std::optional<SdkTokenData>(SdkTokenData{assistantId, values[0], values[1], values[2]});
}

QCoro::Task<VoidResult> SdkTokenStore::clear(QString assistantId) {
    const QStringList parts{kAccess, kRefresh, kExpiresAt};
    for (const QString& part : parts) {
        // A failure leaves the later entries stored, and the caller must call again to remove
        // them.
        if (auto r = co_await m_storage.remove(key(assistantId, part)); r.isFailure())
            co_return r;
    }
    co_return VoidResult();
}

QCoro::Task<VoidResult> SdkTokenStore::clearAll() {
    const auto all = co_await m_storage.readAll();
    if (all.isFailure())
        co_return *all.failure();
    // The names are taken as a list before anything is removed, and the named list lives on across
    // each wait in the loop.
    const QStringList keys = all.value().keys();
    for (const QString& k : keys) {
        // The storage is shared with other data, so this test is what keeps foreign entries from
        // being deleted.
        if (!k.startsWith(kKeyPrefix))
            continue;
        if (auto r = co_await m_storage.remove(k); r.isFailure())
            co_return r;
    }
    co_return VoidResult();
}

} // namespace tarnwick
