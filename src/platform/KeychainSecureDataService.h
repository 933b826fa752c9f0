#pragma once

#include "platform/SecureDataService.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <optional>

namespace QKeychain {
class Job;
}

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

    // Until release(), reads and writes wait instead of reaching the keyring. Touching the keyring loads
    // its library and talks to the desktop bus and the keyring daemon, tens of milliseconds that the
    // client keeps out of its start: it holds the keyring until its window has been drawn.
    void holdUntilReleased();
    void release();

private:
    QCoro::Task<> run(QKeychain::Job* job);
    QCoro::Task<Result<std::optional<QString>>> readEntry(QString key);
    QCoro::Task<VoidResult> writeEntry(QString key, QString value);
    QCoro::Task<VoidResult> removeEntry(QString key);
    QCoro::Task<VoidResult> ensureIndexLoaded();
    QCoro::Task<VoidResult> storeIndex();

    QString m_service;
    std::optional<QStringList> m_index;
    bool m_held = false;
    QList<QPointer<QKeychain::Job>> m_waiting;
};

} // namespace tarnwick
