/*
 * Moves an assistant package from its download URL to its final place on disk. The usual path is
 * to compute the local path, stream the body into a temporary file while hashing it, check the
 * signature, and then swap the file in behind a backup. Two tables keyed by normalised temporary
 * path record running downloads and resumable leftovers, and the stale-file cleanup consults both
 * before deleting. Network work is awaited through the download thread, so coroutines check that
 * the downloader still exists before touching its members again. File operations mostly report
 * failure as an optional error text, where an empty optional means success.
 */
#include "lifecycle/ScriptDownloader.h"

#include "config/FileSignature.h"
#include "core/AppLogger.h"
#include "core/AssistantErrorCodes.h"
#include "core/LogSanitizer.h"
#include "core/Md5.h"
#include "net/ApiErrorHandler.h"
#include "net/DownloadThread.h"
#include "net/ResumableDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace tarnwick {

namespace {

// Returned for failed transfers and also for a URL that is not HTTPS; the second text covers local
// failures such as a folder that cannot be created.
const QString kDownloadFailedNetwork = QStringLiteral("下载失败，请检查网络后重试");
const QString kDownloadFailedOther = QStringLiteral("下载失败，请稍后重试");

// One name per temporary file, however its path was spelled.
QString tempFileKey(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The last dot and what follows it in the last path segment.
QString extensionOf(const QString& fileName) {
    // Cutting to the last segment first keeps a dot in a folder name from counting: "v1.2/pack"
    // has no extension, while "v1.2/pack.7z" gives ".7z". A name ending in a dot gives just ".",
    // which isUsableExtension refuses.
    const QString segment = fileName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : segment.mid(dot);
}

// The whole text must be a dot and one to five ASCII letters or digits, so an extension taken from
// a server header cannot bring a separator or quote into a file name.
bool isUsableExtension(const QString& ext) {
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("\\.[A-Za-z0-9]{1,5}")));
    return re.match(ext).hasMatch();
}

std::optional<QString> extensionFromDisposition(const QString& header, const QRegularExpression& re) {
    const auto m = re.match(header);
    if (!m.hasMatch())
        return std::nullopt;
    QString name = m.captured(1);
    // Quotes go before the extension is cut; otherwise filename="pack.zip" would yield .zip with a
    // quote at its end and be refused as unusable.
    name.remove(QLatin1Char('"')).remove(QLatin1Char('\''));
    const QString ext = extensionOf(name.trimmed());
    if (ext.isEmpty())
        return std::nullopt;
    return ext;
}

} // namespace

// The keys and the trust are built from m_settings, not from the parameter, which has already been
// moved from. That relies on m_settings being declared before both. A null `files` selects the
// standard file operations, and the download thread is a child object, so it is deleted with the
// downloader.
ScriptDownloader::ScriptDownloader(QString scriptsDirectory, ApiSettings settings, DownloaderTimings timings,
                                   std::shared_ptr<FileOperations> files, QObject* parent)
    : QObject(parent)
    , m_scriptsDirectory(std::move(scriptsDirectory))
    , m_settings(std::move(settings))
    , m_publisherKeys(PublisherKeys::fromSettings(m_settings))
    , m_timings(timings)
    , m_files(files ? std::move(files) : std::make_shared<FileOperations>())
    , m_trust(m_settings, QStringLiteral("[ScriptDownloader]"))
    , m_transfers(new DownloadThread(this)) {}

ScriptDownloader::~ScriptDownloader() = default;

void ScriptDownloader::close() {
    m_transfers->close();
}

bool ScriptDownloader::isClosed() const {
    return m_transfers->isClosed();
}

QCoro::Task<void> ScriptDownloader::pause(int ms) {
    co_await m_transfers->pause(ms);
}

// The id enters the package file name unfiltered, unlike the assistant's name, so it has to be
// checked here. "." and ".." match the pattern and therefore need their own test.
bool ScriptDownloader::isValidAssistantId(const QString& id) {
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]{1,128}")));
    return id != QLatin1String(".") && id != QLatin1String("..") && re.match(id).hasMatch();
}

// Replaces character for character, so "a:b?" becomes "a_b_". Different names can end up equal;
// the id that packageFileName appends keeps their files apart.
QString ScriptDownloader::safeFileName(const QString& name) {
    static const QString reserved = QStringLiteral("<>:\"/\\|?*&^%!();,='`");
    QString out = name;
    for (QChar& c : out) {
        if (reserved.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    return out;
}

QString ScriptDownloader::packageFileName(const QString& assistantName, const QString& assistantId,
                                          const QString& extension) {
    const QString tail = QLatin1Char('-') + assistantId + extension;
    const QString name = safeFileName(assistantName);
    // Only the name is shortened, never the id or the extension. With id "a1" and ".exe" the tail
    // takes 7 bytes and leaves 236 - 7 = 229. Characters of 3 UTF-8 bytes then fit 76 times (228
    // bytes), since a 77th would reach 231.
    const qsizetype budget = kMaxPackageFileNameBytes - tail.toUtf8().size();
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < name.size()) {
        // A surrogate pair is measured and taken as one unit; cutting between its halves would
        // leave an invalid character at the end of the name.
        const bool pair =
            name.at(end).isHighSurrogate() && end + 1 < name.size() && name.at(end + 1).isLowSurrogate();
        const qsizetype width = QStringView(name).mid(end, pair ? 2 : 1).toUtf8().size();
        if (bytes + width > budget)
            break;
        bytes += width;
        end += pair ? 2 : 1;
    }
    return name.left(end) + tail;
}

// The file name in Content-Disposition wins. When it gives no usable extension the content type is
// tried, and nullopt lets computeLocalPath fall back to the URL. Content types are searched for as
// substrings, so parameters after the type do no harm.
std::optional<QString> ScriptDownloader::extensionFromHeaders(const QString& contentDisposition,
                                                              const QString& contentType) {
    if (!contentDisposition.isEmpty()) {
        static const QRegularExpression extended(QStringLiteral("filename\\*?=(?:UTF-\\d'')?([^;]+)"));
        static const QRegularExpression plain(QStringLiteral("filename=([^;]+)"));
        auto ext = extensionFromDisposition(contentDisposition, extended);
        // The first pattern matches both filename= and filename*=, but only the first occurrence
        // in the header. For "filename*=UTF-8''pack; filename=pack.zip" it finds "pack", which has
        // no extension, and the second pattern then finds ".zip".
        if (!ext)
            ext = extensionFromDisposition(contentDisposition, plain);
        if (ext && isUsableExtension(*ext))
            return ext;
    }
    if (!contentType.isEmpty()) {
        if (contentType.contains(QLatin1String("application/x-msdownload")) ||
            contentType.contains(QLatin1String("application/x-msdos-program")) ||
            contentType.contains(QLatin1String("application/exe")))
            return QStringLiteral(".exe");
        if (contentType.contains(QLatin1String("application/zip")))
            return QStringLiteral(".zip");
        if (contentType.contains(QLatin1String("application/x-rar-compressed")))
            return QStringLiteral(".rar");
        if (contentType.contains(QLatin1String("application/x-7z-compressed")))
            return QStringLiteral(".7z");
    }
    return std::nullopt;
}

QString ScriptDownloader::extensionFromUrl(const QString& url) {
    QString ext = extensionOf(QUrl(url).path());
    // The size limit is tighter than isUsableExtension: a dot with five characters has size 6 and
    // is replaced. Every rejected case becomes ".zip" first, so the last line turns it into ".exe"
    // together with a real ".zip". A ".zip" named by the response headers does not pass through
    // here and stays.
    if (ext.isEmpty() || ext.size() >= 6 || !isUsableExtension(ext))
        ext = QStringLiteral(".zip");
    return ext == QLatin1String(".zip") ? QStringLiteral(".exe") : ext;
}

// Recognises a locked file by the system's English or Chinese wording; any other text gets the
// general message.
QString ScriptDownloader::fileOpsUserMessage(const QString& error) {
    if (error.contains(QLatin1String("being used by another process")) ||
        error.contains(QStringLiteral("另一个程序")) || error.contains(QStringLiteral("由另一个进程使用")))
        return QStringLiteral("文件被占用，请先停止辅助后重试");
    return QStringLiteral("文件更新失败，请重试");
}

// Cleaning resolves ".." before the comparison. The added slash stops a sibling with the same
// beginning from matching: "/data/u12/x" does not start with "/data/u1/". The folder itself is not
// inside itself, and a root that already ends in a slash gets no second one.
bool ScriptDownloader::isInsideFolder(const QString& path, const QString& folder) {
    const QString p = QDir::cleanPath(QDir::fromNativeSeparators(path));
    QString f = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return p.startsWith(f) && p.size() > f.size();
}

// "a/b" and "/a/b" give the same URL. A plain http address passes through unchanged and is refused
// by the scheme checks of the callers.
QString ScriptDownloader::absoluteUrl(const QString& url) const {
    if (url.startsWith(QLatin1String("http")))
        return url;
    return m_settings.baseUrl + (url.startsWith(QLatin1Char('/')) ? url : QLatin1Char('/') + url);
}

// Hashing gives a folder name free of whatever characters the user name contains. An absent and an
// empty name share one folder.
QString ScriptDownloader::userFolder(const std::optional<QString>& userName) const {
    const QString folder = userName && !userName->isEmpty() ? md5Hash(*userName) : QStringLiteral("default");
    return QDir(m_scriptsDirectory).filePath(folder);
}

// A best-effort lookup: a non-HTTPS URL, a failed request or a destroyed downloader all give
// nullopt, and the caller falls back to the URL. The URL is taken by value, as in the other
// coroutines here, because a reference could dangle once the coroutine is suspended.
QCoro::Task<std::optional<QString>> ScriptDownloader::extensionFromHead(QString url) {
    QPointer<ScriptDownloader> self(this);
    const QUrl target(absoluteUrl(url));
    if (target.scheme() != QLatin1String("https"))
        co_return std::nullopt;
    QNetworkRequest request(target);
    request.setSslConfiguration(m_trust.configuration());
    request.setTransferTimeout(m_timings.headTimeoutMs);
    const auto headers = co_await m_transfers->head(request);
    if (!self || !headers)
        co_return std::nullopt;
    // Header names are case-insensitive.
    auto header = [&headers](const QByteArray& name) {
        for (const auto& [key, value] : *headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return QString::fromUtf8(value);
        }
        return QString();
    };
    co_return extensionFromHeaders(header("Content-Disposition"), header("Content-Type"));
}

// Only the folder is created, not the file. The name and extension are part of the path, so the
// same assistant gets a different path when either changes. Making the folder before the HEAD
// request lets a disk problem fail without waiting for the network.
QCoro::Task<Result<QString>> ScriptDownloader::computeLocalPath(QString downloadUrl, QString assistantId,
                                                                QString assistantName,
                                                                std::optional<QString> userName) {
    if (!isValidAssistantId(assistantId))
        co_return ValidationFailure(QStringLiteral("辅助标识无效，无法保存: ") + assistantId);
    QPointer<ScriptDownloader> self(this);
    const QString folder = userFolder(userName);
    const auto madeFolder = m_files->makePath(folder);
    if (madeFolder)
        co_return UnknownFailure(QStringLiteral("无法创建辅助目录: ") + *madeFolder);
    auto ext = co_await extensionFromHead(downloadUrl);
    if (!self)
        co_return UnknownFailure(kDownloadFailedOther);
    const QString fileName =
        packageFileName(assistantName, assistantId, ext.value_or(extensionFromUrl(downloadUrl)));
    const QString path = QDir(folder).filePath(fileName);
    // Checks the finished path as a whole, after name, id and extension have been joined, so that
    // nothing outside the user's folder is handed on.
    if (!isInsideFolder(path, folder))
        co_return ValidationFailure(QStringLiteral("辅助名称无效，无法保存: ") + assistantName);
    co_return path;
}

QCoro::Task<VoidResult> ScriptDownloader::downloadWithChecksum(std::optional<QString> expectedMd5,
                                                               DownloadProgress onProgress, QString tempPath,
                                                               QString downloadUrl) {
    QPointer<ScriptDownloader> self(this);
    const QUrl url(absoluteUrl(downloadUrl));
    if (url.scheme() != QLatin1String("https")) {
        AppLogger::error(QStringLiteral("[ScriptDownloader] 下载失败: 仅允许 HTTPS 下载 ") +
                         LogSanitizer::sanitizeUrl(url.toString()));
        co_return NetworkFailure(kDownloadFailedNetwork);
    }
    if (const auto err = m_files->makePath(QFileInfo(tempPath).absolutePath())) {
        AppLogger::error(QStringLiteral("[ScriptDownloader] 下载异常: ") + *err);
        co_return UnknownFailure(kDownloadFailedOther);
    }

    QNetworkRequest request(url);
    request.setSslConfiguration(m_trust.configuration());
    ResumableDownloadTimings timings;
    timings.connectTimeoutMs = m_timings.connectTimeoutMs;
    timings.receiveTimeoutMs = m_timings.receiveTimeoutMs;
    timings.resumeWaitMs = m_timings.resumeWaitMs;
    timings.maxResumes = m_timings.maxResumes;
    // Normalised once, because this text is both compared with the digest and stored as the
    // identity of a kept part.
    const QString expected = expectedMd5.value_or(QString()).trimmed().toLower();
    const QString activeKey = tempFileKey(tempPath);
    // Only the part of this very package is continued, and only while the file is as that attempt left
    // it; anything else in the file is overwritten.
    ResumableDownload::Kept kept;
    // Taking the record removes it whether or not it is used, so a part is offered for
    // continuation once and needs a new record after another failure. For example, a record of
    // 4000 bytes is continued only if the file holds exactly 4000; at 3000 the download starts
    // from zero.
    const PartialDownload partial = m_partials.take(activeKey);
    if (!expected.isEmpty() && partial.md5 == expected && partial.bytes > 0 &&
        QFileInfo(tempPath).size() == partial.bytes) {
        kept.bytes = partial.bytes;
        kept.total = partial.total;
        AppLogger::info(
            QStringLiteral("[ScriptDownloader] 继续上次未完成的下载: 已有 %1 字节").arg(kept.bytes));
    }
    // Marked before the first suspension, so a stale-file cleanup that runs while the transfer is
    // awaited leaves this file alone. The mark stays through the restart below.
    m_activeTempFiles.insert(activeKey);
    auto outcome =
        co_await m_transfers->fetch(request, tempPath, QCryptographicHash::Md5, onProgress, timings, kept);
    if (!self)
        co_return UnknownFailure(kDownloadFailedOther);
    // The server would not continue the kept part, so the file is fetched once more with an empty
    // Kept. The record of the old part was already taken above and cannot be offered again.
    if (outcome.resumeRefused) {
        AppLogger::warning(QStringLiteral("[ScriptDownloader] 服务器未接着上次的部分发送，从头下载: ") +
                           outcome.error);
        const ResumableDownload::Kept fromStart;
        outcome = co_await m_transfers->fetch(request, tempPath, QCryptographicHash::Md5, onProgress, timings,
                                              fromStart);
        if (!self)
            co_return UnknownFailure(kDownloadFailedOther);
    }
    // The active mark is exchanged for a partial record with no suspension in between, so a
    // cleanup on this thread cannot find the file unprotected. No record is made after a file
    // error, when nothing arrived, or without an expected MD5, which a later attempt would need to
    // recognise the package.
    m_activeTempFiles.remove(activeKey);
    using Status = ResumableDownload::Outcome::Status;
    // A transfer that broke off keeps what arrived: the next attempt of this package continues it.
    if (!outcome.completed() && outcome.status != Status::FileError && outcome.bytes > 0 &&
        !expected.isEmpty())
        m_partials.insert(activeKey, PartialDownload{expected, outcome.bytes, outcome.total});
    if (outcome.resumes > 0)
        AppLogger::info(QStringLiteral("[ScriptDownloader] 断点续传 %1 次").arg(outcome.resumes));

    if (outcome.status == Status::FileError) {
        AppLogger::error(QStringLiteral("[ScriptDownloader] 下载异常: ") + outcome.error);
        co_return UnknownFailure(kDownloadFailedOther);
    }
    if (!outcome.completed()) {
        AppLogger::error(QStringLiteral("[ScriptDownloader] 下载失败: ") +
                         (outcome.error.isEmpty() ? QStringLiteral("网络错误") : outcome.error));
        if (outcome.proxyFailure)
            co_return ApiErrorHandler::handleTransportError(*outcome.proxyFailure);
        co_return NetworkFailure(kDownloadFailedNetwork);
    }

    // Reached only by a complete transfer. Without an expected MD5 the download is refused rather
    // than accepted unchecked. A mismatch leaves no partial record, so the next attempt starts
    // from zero instead of extending wrong bytes.
    if (expected.isEmpty() || expected != outcome.digestHex) {
        AppLogger::warning(QStringLiteral("[ScriptDownloader] MD5 校验失败: expected=%1, actual=%2")
                               .arg(expectedMd5.value_or(QString()), outcome.digestHex));
        co_return FileCorruptedFailure();
    }
    co_return VoidResult{};
}

QCoro::Task<VoidResult> ScriptDownloader::verifySignature(QString tempPath,
                                                          std::optional<QString> signature) {
    if (!m_publisherKeys.isRequired())
        co_return VoidResult{};
    QPointer<ScriptDownloader> self(this);
    // The copy lives in the coroutine frame, so the check does not depend on a member of a
    // downloader that may be destroyed meanwhile.
    const PublisherKeys keys = m_publisherKeys;
    const FileCheck check = co_await FileSignature::checkFileInBackground(tempPath, keys, signature);
    // An unreadable file fails just like a bad signature. Success touches no member, which is why
    // it needs no check of `self`.
    if (check.readable && check.signature == SignatureVerdict::Valid)
        co_return VoidResult{};
    AppLogger::error(
        QStringLiteral("[ScriptDownloader] 签名校验失败: %1 (%2)")
            .arg(check.readable ? FileSignature::describe(check.signature) : QStringLiteral("文件无法读取"),
                 tempPath));
    // The file is never started: it goes at once, whoever owns the download.
    if (self)
        cleanupTempFile(tempPath);
    else
        QFile::remove(tempPath);
    co_return UpdateFailure(QStringLiteral("辅助包签名校验失败，请稍后重试"), 0,
                            AssistantErrorCodes::kChecksumFailed);
}

bool ScriptDownloader::isDownloading(const QString& tempPath) const {
    return m_activeTempFiles.contains(tempFileKey(tempPath));
}

bool ScriptDownloader::keepsPartialDownload(const QString& tempPath) const {
    return m_partials.contains(tempFileKey(tempPath));
}

bool ScriptDownloader::rename(const QString& from, const QString& to) {
    if (!m_files->exists(from)) {
        AppLogger::warning(QStringLiteral("[ScriptDownloader] 重命名源文件不存在: ") + from);
        return false;
    }
    if (const auto err = m_files->rename(from, to)) {
        AppLogger::warning(QStringLiteral("[ScriptDownloader] 重命名失败: %1 → %2: %3").arg(from, to, *err));
        return false;
    }
    return true;
}

// Call it only after the checksum and signature checks, as it does neither. It never suspends, so
// repairs queued on the same thread cannot run between its renames, when the target is briefly
// absent. After a failure the temporary file is left for the caller to deal with.
VoidResult ScriptDownloader::atomicReplace(const QString& targetPath, const QString& tempPath) {
    const QString backup = targetPath + QStringLiteral(".bak");
    auto fail = [](const QString& message) { return UpdateFailure(message, 0, 9002); };

    if (!m_files->exists(tempPath))
        return fail(QStringLiteral("原子替换失败: 临时文件不存在"));

    // A backup without its package is the last remaining copy, so it is put back before anything
    // else. If that fails the swap still goes on: there is then no target to back up, and the new
    // file takes the empty place.
    if (!m_files->exists(targetPath) && m_files->exists(backup)) {
        if (const auto err = m_files->rename(backup, targetPath))
            AppLogger::warning(QStringLiteral("[ScriptDownloader] 恢复崩溃遗留的备份失败: ") + *err);
        else
            AppLogger::info(QStringLiteral("[ScriptDownloader] 检测到上次崩溃遗留的备份，已恢复: ") +
                            targetPath);
    }

    bool backedUp = false;
    if (m_files->exists(targetPath)) {
        // An old backup would stand in the way of the new one. It is deleted only while the target
        // exists, so one copy of the package remains at all times.
        if (m_files->exists(backup)) {
            if (const auto err = m_files->remove(backup)) {
                AppLogger::error(QStringLiteral("[ScriptDownloader] 原子替换异常: ") + *err);
                return fail(fileOpsUserMessage(*err));
            }
        }
        // If this fails the target has not moved, so there is nothing to roll back.
        if (const auto err = m_files->rename(targetPath, backup)) {
            AppLogger::error(
                QStringLiteral("[ScriptDownloader] 🔍 诊断：备份旧文件失败 - 文件可能被进程占用: %1 (%2)")
                    .arg(targetPath, *err));
            return fail(fileOpsUserMessage(*err));
        }
        backedUp = true;
    }

    if (const auto err = m_files->rename(tempPath, targetPath)) {
        AppLogger::error(
            QStringLiteral("[ScriptDownloader] 🔍 诊断：原子替换失败 - 文件可能被占用或权限不足: %1 → %2 (%3)")
                .arg(tempPath, targetPath, *err));
        if (backedUp && m_files->exists(backup)) {
            // rename returns an error text, so this branch means the rollback failed. The package
            // then exists only as the backup, which recoverOrphanBackups can restore later.
            if (m_files->rename(backup, targetPath))
                AppLogger::error(QStringLiteral("[ScriptDownloader] 回滚失败! 备份文件仍在: ") + backup);
        }
        return fail(fileOpsUserMessage(*err));
    }

    // The new package is already in place, so a backup that cannot be deleted is only logged; a
    // later swap or recoverOrphanBackups removes it.
    if (backedUp && m_files->exists(backup)) {
        if (const auto err = m_files->remove(backup))
            AppLogger::warning(QStringLiteral("[ScriptDownloader] 删除备份失败: ") + *err);
    }
    AppLogger::info(QStringLiteral("[ScriptDownloader] 原子替换成功: %1 → %2").arg(tempPath, targetPath));
    return {};
}

// The partial record goes even when the file is already missing; no later attempt may try to
// continue a part that was discarded.
void ScriptDownloader::cleanupTempFile(const QString& path) {
    m_partials.remove(tempFileKey(path));
    if (m_files->exists(path)) {
        if (const auto err = m_files->remove(path))
            AppLogger::warning(QStringLiteral("[ScriptDownloader] 清理临时文件失败: ") + *err);
    }
}

// A missing file counts as success, which lets runPendingDeleteCleanup drop records whose files
// are already gone.
std::optional<QString> ScriptDownloader::remove(const QString& path) {
    if (!m_files->exists(path))
        return std::nullopt;
    return m_files->remove(path);
}

Result<QString> ScriptDownloader::renameToDelete(const QString& path) {
    if (!m_files->exists(path))
        return CacheFailure(QStringLiteral("文件不存在: ") + path);
    const QFileInfo info(path);
    const QString ext = extensionOf(info.fileName());
    const QString base = info.fileName().left(info.fileName().size() - ext.size());
    const QString stamp = m_clock->now().toString(QStringLiteral("yyyyMMddHHmmss"));
    // "pack-a1.exe" becomes "pack-a1_<stamp>.exe.del". The additions are 1 + 14 + 4 = 19 bytes,
    // the reserve held back in kMaxPackageFileNameBytes. Returning the new path lets the caller
    // keep track of the file until it is deleted.
    const QString target =
        info.dir().filePath(base + QLatin1Char('_') + stamp + ext + QStringLiteral(".del"));
    if (const auto err = m_files->rename(path, target))
        return CacheFailure(*err);
    return target;
}

// Each path is handled on its own, so a failure is logged and the rest still get their turn. With
// the package present, the backup is a leftover of a finished swap and can go.
void ScriptDownloader::recoverOrphanBackups(const QStringList& packagePaths) {
    for (const QString& path : packagePaths) {
        const QString backup = path + QStringLiteral(".bak");
        if (!m_files->exists(backup))
            continue;
        if (!m_files->exists(path)) {
            if (const auto err = m_files->rename(backup, path))
                AppLogger::error(QStringLiteral("[ScriptDownloader] 启动恢复失败: ") + path, *err);
            else
                AppLogger::info(QStringLiteral("[ScriptDownloader] 启动恢复：已恢复崩溃遗留的备份: ") + path);
        } else if (const auto err = m_files->remove(backup)) {
            AppLogger::error(QStringLiteral("[ScriptDownloader] 启动清理备份失败: ") + backup, *err);
        }
    }
}

void ScriptDownloader::removeStaleTempFiles(const QStringList& folders) {
    QSet<QString> seen;
    for (const QString& folder : folders) {
        const QString clean = QDir::cleanPath(folder);
        // An empty path has to be skipped because QDir would read it as the working directory, and
        // the "*.tmp" files there would be deleted. Cleaning first makes "a/b/" and "a/b" count as
        // one folder.
        if (clean.isEmpty() || seen.contains(clean))
            continue;
        seen.insert(clean);
        const QFileInfoList temps =
            QDir(clean).entryInfoList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& temp : temps) {
            // A file still being written, or kept for a retry, is not stale. Both tables start
            // empty in a new process, so parts left by an earlier run are deleted.
            if (isDownloading(temp.absoluteFilePath()) || keepsPartialDownload(temp.absoluteFilePath()))
                continue;
            if (const auto err = m_files->remove(temp.absoluteFilePath()))
                AppLogger::error(QStringLiteral("[ScriptDownloader] 启动清理临时文件失败: ") +
                                     temp.absoluteFilePath(),
                                 *err);
            else
                AppLogger::info(QStringLiteral("[ScriptDownloader] 启动清理：已删除未完成的下载: ") +
                                temp.absoluteFilePath());
        }
    }
}

} // namespace tarnwick
