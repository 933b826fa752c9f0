#pragma once

#include "catalogue/ScriptRepository.h"
#include "config/PublisherKeys.h"
#include "core/Clock.h"
#include "core/Result.h"
#include "lifecycle/FileOperations.h"
#include "net/ApiSettings.h"
#include "net/TlsTrust.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class DownloadThread;

struct DownloaderTimings {
    int connectTimeoutMs = 30'000;
    // The idle time-out: longest silence while the body streams in (a stalled link ends here); there is
    // no overall limit, so big packages finish.
    int receiveTimeoutMs = 30'000;
    int headTimeoutMs = 10'000;
    // A body that breaks off is resumed with a Range request after this pause; after maxResumes resumes
    // in a row that brought nothing, the attempt has failed and the next one starts from zero.
    int resumeWaitMs = 500;
    int maxResumes = 3;
};

// Every file operation on assistant packages: where a package lives, downloading it into "<path>.tmp"
// while hashing the bytes as they arrive (resuming a body that broke off), putting a verified download in
// place with a ".bak" safety copy, renaming packages out of the way for deletion and repairing what a crash
// mid-replacement left. It has its own HTTPS-only client (no bearer token) that trusts the API's extra CA,
// if any; that client runs on a thread of its own, so a download costs this object's thread no more than
// its progress reports. Destroying the downloader cancels the downloads under way.
class ScriptDownloader : public QObject {
    Q_OBJECT
public:
    ScriptDownloader(QString scriptsDirectory, ApiSettings settings, DownloaderTimings timings = {},
                     std::shared_ptr<FileOperations> files = nullptr, QObject* parent = nullptr);
    ~ScriptDownloader() override;

    // Cancels the downloads under way and answers their callers at once ("下载已取消"); later downloads
    // fail the same way. Owners call it on quit, while the callers still exist.
    void close();
    bool isClosed() const;
    // Waits `ms` on a timer of the downloader; closing it ends the wait at once.
    QCoro::Task<void> pause(int ms);

    // ^[A-Za-z0-9._-]{1,128}$ and neither "." nor "..": only such ids may stand in a file name.
    static bool isValidAssistantId(const QString& id);
    // Reserved file-name characters, shell/cmd metacharacters and control characters become "_".
    static QString safeFileName(const QString& name);
    // A package's file name, "<safe name>-<id><extension>". File systems allow 255 bytes per name, and the
    // package's companions add up to 19 (".tmp", ".bak", "_<time stamp>.del"): the name part is shortened,
    // by whole characters, so that the package file name stays within kMaxPackageFileNameBytes.
    static QString packageFileName(const QString& assistantName, const QString& assistantId,
                                   const QString& extension);
    static constexpr qsizetype kMaxPackageFileNameBytes = 255 - 19;
    // The extension named by the response headers, or nullopt when they name none usable.
    static std::optional<QString> extensionFromHeaders(const QString& contentDisposition,
                                                       const QString& contentType);
    // The extension of the URL's path; ".exe" when it has none, an unusable one or ".zip".
    static QString extensionFromUrl(const QString& url);
    // The user message for a failed file operation, from the operating system's error text.
    static QString fileOpsUserMessage(const QString& error);
    // True when `path`, cleaned, lies strictly inside `folder`.
    static bool isInsideFolder(const QString& path, const QString& folder);

    // A URL not beginning with "http" is a path below the download gateway (the API origin).
    QString absoluteUrl(const QString& url) const;
    // <scripts dir>/<md5(user) or "default">
    QString userFolder(const std::optional<QString>& userName) const;

    // Where the package of this assistant is stored for this user; creates the user folder. The
    // extension comes from a HEAD request's headers, else from the URL.
    QCoro::Task<Result<QString>> computeLocalPath(QString downloadUrl, QString assistantId,
                                                  QString assistantName, std::optional<QString> userName);
    // One attempt: stream the body into `tempPath`, hashing as it arrives and resuming it when it breaks
    // off, then compare the whole file with the expected MD5 (any letter case; absent or empty never
    // matches). When an earlier attempt of the same package (same MD5) failed on the way and left its
    // part, this continues that part with a Range request; a part the server will not continue (no 206,
    // another length) goes, and the download starts over. Otherwise the file is created or truncated.
    // A failed download keeps what arrived for the next attempt (see keepsPartialDownload).
    virtual QCoro::Task<VoidResult> downloadWithChecksum(std::optional<QString> expectedMd5,
                                                         DownloadProgress onProgress, QString tempPath,
                                                         QString downloadUrl);

    // After the checksum matched: the publisher's signature over the downloaded file, checked on a worker
    // thread. When a publisher key is configured, a missing or wrong signature fails with
    // "辅助包签名校验失败，请稍后重试" and the file is deleted; without a key this always succeeds.
    QCoro::Task<VoidResult> verifySignature(QString tempPath, std::optional<QString> signature);
    const PublisherKeys& publisherKeys() const { return m_publisherKeys; }

    // True when `from` existed and was renamed (replacing `to`).
    bool rename(const QString& from, const QString& to);
    // True while a download of this process writes into `tempPath`.
    bool isDownloading(const QString& tempPath) const;
    // True when a download of this process failed on the way and left its part in `tempPath`, for the
    // next attempt of the same package to continue. cleanupTempFile forgets it.
    bool keepsPartialDownload(const QString& tempPath) const;
    // Puts a verified download in place; the old package is kept as "<target>.bak" until the new one is
    // there and is restored when the final rename fails.
    VoidResult atomicReplace(const QString& targetPath, const QString& tempPath);
    void cleanupTempFile(const QString& path);
    // Deletes when present; the operating system's error text on failure.
    std::optional<QString> remove(const QString& path);
    // "<name>_<yyyyMMddHHmmss><ext>.del" beside the file; fails when it is missing or locked.
    Result<QString> renameToDelete(const QString& path);
    // Start-up repair: a lone ".bak" becomes the package again; a ".bak" beside its package goes.
    void recoverOrphanBackups(const QStringList& packagePaths);
    // Start-up repair: deletes "*.tmp" files in these folders that no running download writes into and no
    // failed download of this process keeps for its retry (a download killed half-way leaves its partial
    // file behind).
    void removeStaleTempFiles(const QStringList& folders);

    FileOperations& files() { return *m_files; }
    const QString& scriptsDirectory() const { return m_scriptsDirectory; }

    void setClock(const Clock& clock) { m_clock = &clock; }

private:
    QCoro::Task<std::optional<QString>> extensionFromHead(QString url);

    QString m_scriptsDirectory;
    ApiSettings m_settings;
    PublisherKeys m_publisherKeys;
    DownloaderTimings m_timings;
    std::shared_ptr<FileOperations> m_files;
    TlsTrust m_trust;
    DownloadThread* m_transfers;
    const Clock* m_clock = &Clock::system();
    QSet<QString> m_activeTempFiles;
    // What failed downloads left, by temporary file: the package's MD5, the bytes in the file and the
    // whole length the server gave.
    struct PartialDownload {
        QString md5;
        qint64 bytes = 0;
        qint64 total = -1;
    };
    QHash<QString, PartialDownload> m_partials;
};

} // namespace tarnwick
