#pragma once

#include "platform/SecureDataService.h"

#include <QStringList>
#include <optional>

namespace tarnwick {

// Encrypted storage in the operating system's keyring through QtKeychain: Windows Credential Manager,
// the Secret Service (gnome-keyring, KWallet) on Linux. Each key is one keyring entry under `service`.
// The keyring cannot list entries, so the service keeps its own list of keys in one more entry and
// answers readAll() from it. A keyring error reaches the caller as a CacheFailure; nothing is ever
// written anywhere in plain text instead.
class KeychainSecureDataService final : public SecureDataService {
public:
    static inline const QString kDefaultService = QStringLiteral("tarnwick");
    // Holds the list of keys; not usable as a key by callers.
    static inline const QString kIndexKey = QStringLiteral(".key_index");

    explicit KeychainSecureDataService(QString service = kDefaultService);

    QCoro::Task<Result<std::optional<QString>>> read(QString key) override;
    QCoro::Task<VoidResult> write(QString key, QString value) override;
    QCoro::Task<VoidResult> remove(QString key) override;
    QCoro::Task<Result<QMap<QString, QString>>> readAll() override;

    const QString& service() const { return m_service; }

private:
    QCoro::Task<Result<std::optional<QString>>> readEntry(QString key);
    QCoro::Task<VoidResult> writeEntry(QString key, QString value);
    QCoro::Task<VoidResult> removeEntry(QString key);
    QCoro::Task<VoidResult> ensureIndexLoaded();
    QCoro::Task<VoidResult> storeIndex();

    QString m_service;
    std::optional<QStringList> m_index;
};

} // namespace tarnwick
