#pragma once

#include "config/PublisherKeys.h"
#include "core/Result.h"
#include "net/CancelToken.h"
#include "platform/installer/InstallerBackend.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class UpdateHttpClient;

// Bytes received so far and the total (-1 while the server has sent no length).
using UpdateProgress = std::function<void(qint64 received, qint64 total)>;

// What the update answer says the installer is: its digests (hexadecimal, any letter case), the
// publisher's signature (base64) and its size in bytes.
struct InstallerChecksum {
    std::optional<QString> md5;
    std::optional<QString> sha256;
    std::optional<QString> signature;
    std::optional<qint64> fileSize;
};

// Downloads the client installer into "<temporary folder>/tarnwick_update/Tarnwick_Update.exe", verifies
// it (SHA-256 when the answer gives one, else MD5; an absent checksum never matches; then the publisher's
// signature when a publisher key is configured), starts it with the silent-install switches and ends the
// client through the exit hook it was given. The download stops at the announced size (plus a margin) and
// at a hard cap. Right before the installer starts, its digest and signature are checked again.
// A build whose updates come from a package manager never downloads or starts anything.
class AppUpdater : public QObject {
    Q_OBJECT
public:
    static inline const QString kFolderName = QStringLiteral("tarnwick_update");
    static inline const QString kDefaultFileName = QStringLiteral("Tarnwick_Update.exe");

    // `exitClient` ends the client (the application's one shutdown path); `tempRoot` empty = the system's
    // temporary folder.
    AppUpdater(UpdateHttpClient& http, std::shared_ptr<InstallerBackend> installer,
               std::function<void()> exitClient, QString tempRoot = {}, QObject* parent = nullptr);
    ~AppUpdater() override;

    static const QStringList& installerArguments();
    QString updateFolder() const;

    QCoro::Task<Result<QString>> download(QString url, InstallerChecksum checksum, UpdateProgress progress);
    void cancelDownload();
    bool isDownloading() const { return m_cancel != nullptr; }
    bool selfUpdates() const;
    const PublisherKeys& publisherKeys() const { return m_publisherKeys; }

    // Starts the verified installer; on success the client is ending when this returns.
    QCoro::Task<VoidResult> install(QString path);

private:
    Result<void> prepareFolder(const QString& folder) const;

    QPointer<UpdateHttpClient> m_http;
    std::shared_ptr<InstallerBackend> m_installer;
    std::function<void()> m_exitClient;
    QString m_tempRoot;
    PublisherKeys m_publisherKeys;
    QPointer<CancelToken> m_cancel;
    // The file that passed verification, its SHA-256 and signature, checked again right before it is
    // started.
    QString m_verifiedPath;
    QByteArray m_verifiedSha256;
    std::optional<QString> m_verifiedSignature;
};

} // namespace tarnwick
