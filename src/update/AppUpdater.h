#pragma once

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

// Expected digests of an installer, as the update answer gives them (hexadecimal, any letter case).
struct InstallerChecksum {
    std::optional<QString> md5;
    std::optional<QString> sha256;
};

// Downloads the client installer into "<temporary folder>/tarnwick_update", verifies it (SHA-256 when the
// answer gives one, else MD5; an absent checksum never matches), starts it with the silent-install
// switches and ends the client through the exit hook it was given.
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

    // The last segment of the URL's path when it ends with ".exe" (exactly, lower case) and is a plain
    // file name; otherwise the fixed default name. Nothing else from the server names the file.
    static QString installerFileName(const QString& url);
    static const QStringList& installerArguments();
    QString updateFolder() const;

    QCoro::Task<Result<QString>> download(QString url, InstallerChecksum checksum, UpdateProgress progress);
    void cancelDownload();
    bool isDownloading() const { return m_cancel != nullptr; }

    // Starts the verified installer; on success the client is ending when this returns.
    QCoro::Task<VoidResult> install(QString path);

private:
    Result<void> prepareFolder(const QString& folder) const;

    QPointer<UpdateHttpClient> m_http;
    std::shared_ptr<InstallerBackend> m_installer;
    std::function<void()> m_exitClient;
    QString m_tempRoot;
    QPointer<CancelToken> m_cancel;
    // The file that passed verification and its SHA-256, checked again right before it is started.
    QString m_verifiedPath;
    QByteArray m_verifiedSha256;
};

} // namespace tarnwick
