/*
 * Fetches the installer over HTTP, checks it and starts it. download() streams the body into a
 * ".part" file while feeding two digests and the signature check, retries broken links, and
 * renames the file once it is complete. Only a file that passes both checks is recorded in the
 * m_verified members, and install() refuses a path that does not match that record. Both are
 * coroutines that can outlive the updater, so they hold a QPointer to it and test it after each
 * wait before touching members. Cancelling goes through a CancelToken owned by the running
 * download, with m_cancel pointing at the current one.
 */
#include "update/AppUpdater.h"

#include "config/FileSignature.h"
#include "core/AppLogger.h"
#include "core/LogSanitizer.h"
#include "core/SignalAwait.h"
#include "net/CancelToken.h"
#include "update/UpdateHttpClient.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tarnwick {

namespace {

// Upper bound of one read, 1 MiB, so a chunk held in memory stays small whatever the installer's
// size.
constexpr qint64 kReadChunk = 1 << 20;
// What the network layer may hold before the file has taken it. Without a bound it reads ahead of a busy
// UI thread without limit, so a host streaming past the size limit fills memory before the limit is seen.
constexpr qint64 kReadAhead = 1 << 20;

const QString kCancelled = QStringLiteral("下载已取消");
const QString kNetworkFailed = QStringLiteral("下载失败，请检查网络后重试");
const QString kOtherFailed = QStringLiteral("下载失败，请稍后重试");
const QString kChecksumFailed = QStringLiteral("文件校验失败，请重试");
const QString kSignatureFailed = QStringLiteral("安装包签名校验失败");
const QString kTooLarge = QStringLiteral("安装包大小超出预期，已停止下载");
const QString kPackageManager =
    QStringLiteral("此版本由系统的软件包管理器更新，请通过软件包管理器安装新版本");

// The coroutine can be resumed from inside the reply's own finished signal. Deleting the reply
// there directly would destroy an object that is still emitting, so its deletion is left to the
// event loop.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

} // namespace

// A null installer selects the default backend, and an empty tempRoot the system's temporary
// folder. The publisher keys are read once here, so download() and install() judge signatures by
// the same keys.
AppUpdater::AppUpdater(UpdateHttpClient& http, std::shared_ptr<InstallerBackend> installer,
                       std::function<void()> exitClient, QString tempRoot, QObject* parent)
    : QObject(parent)
    , m_http(&http)
    , m_installer(installer ? std::move(installer) : InstallerBackend::createDefault())
    , m_exitClient(std::move(exitClient))
    , m_tempRoot(tempRoot.isEmpty() ? QDir::tempPath() : std::move(tempRoot))
    , m_publisherKeys(PublisherKeys::fromSettings(http.settings())) {}

AppUpdater::~AppUpdater() {
    // A download still in flight is told to stop; its coroutine later finds its QPointer null and
    // ends without using members.
    cancelDownload();
}

bool AppUpdater::selfUpdates() const {
    return m_http && m_http->policy().selfUpdates();
}

const QStringList& AppUpdater::installerArguments() {
    static const QStringList arguments{QStringLiteral("/VERYSILENT"), QStringLiteral("/NORESTART"),
                                       QStringLiteral("/CLOSEAPPLICATIONS"),
                                       QStringLiteral("/RESTARTAPPLICATIONS")};
    return arguments;
}

QString AppUpdater::updateFolder() const {
    return QDir(m_tempRoot).filePath(kFolderName);
}

Result<void> AppUpdater::prepareFolder(const QString& folder) const {
    if (!QDir().mkpath(folder))
        return UnknownFailure(QStringLiteral("无法创建更新目录: ") + folder);
#ifdef Q_OS_UNIX
    // The temporary folder is shared with other users here: the update folder must be ours alone, or
    // someone else could put a file of their own where the installer will be started from.
    const QFileInfo info(folder);
    // mkpath() also succeeds for a folder that already existed, so its owner is still unknown
    // here. The link test is needed as well, because ownerId() reports the target of a link: a
    // link to one of the user's own folders would pass the owner test alone.
    if (info.isSymLink() || info.ownerId() != ::getuid())
        return UnknownFailure(QStringLiteral("更新目录不属于当前用户: ") + folder);
    // Reduces the folder to owner-only access, also when it existed before with wider permissions.
    if (!QFile::setPermissions(folder,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return UnknownFailure(QStringLiteral("无法设置更新目录权限: ") + folder);
#endif
    return {};
}

QCoro::Task<Result<QString>> AppUpdater::download(QString url, InstallerChecksum checksum,
                                                  UpdateProgress progress) {
    QPointer<AppUpdater> self(this);
    // Starting a download cancels the one before it, so m_cancel refers to the latest.
    cancelDownload();
    // Not a child: it must outlive the updater while a download it belongs to winds down.
    auto* cancel = new CancelToken;
    m_cancel = cancel;
    // Each exit of this coroutine goes through here, since this is where the token is released. It
    // captures copies, not `this`, and so works after the updater is gone. The comparison keeps a
    // superseded download from clearing the token of the one that replaced it.
    const auto finish = [self, cancel](Result<QString> result) {
        if (self && self->m_cancel == cancel)
            self->m_cancel = nullptr;
        cancel->deleteLater();
        return result;
    };
    if (!m_http)
        co_return finish(NetworkFailure(kOtherFailed));
    if (!m_http->policy().selfUpdates()) {
        AppLogger::info(QStringLiteral("[AppUpdater] 软件包管理器安装的版本不自行下载安装包"));
        co_return finish(ValidationFailure(kPackageManager));
    }
    const qint64 limit = m_http->policy().installerLimit(checksum.fileSize);

    const QString folder = updateFolder();
    if (const auto ready = prepareFolder(folder); ready.isFailure()) {
        AppLogger::error(QStringLiteral("下载更新异常"), ready.failure()->message());
        co_return finish(NetworkFailure(kOtherFailed));
    }
    // One fixed name: nothing from the server names a file that will be started.
    const QString path = QDir(folder).filePath(kDefaultFileName);
    const QString partPath = path + QStringLiteral(".part");
    // QFile::rename() does not overwrite, so an old installer left here would make the final
    // rename fail.
    QFile::remove(path);
    QFile::remove(partPath);
    // Forgetting the earlier file now means that a download which fails halfway leaves nothing
    // that install() would accept.
    m_verifiedPath.clear();
    m_verifiedSignature.reset();

    const QUrl target = m_http->resolve(url);
    if (!UpdateHttpClient::isAllowed(target)) {
        AppLogger::error(QStringLiteral("下载更新失败"), QStringLiteral("只允许 HTTPS 下载: ") +
                                                             LogSanitizer::sanitizeUrl(target.toString()));
        co_return finish(NetworkFailure(kNetworkFailed));
    }
    // The digests and the signature check are fed as the body arrives, so the file is never read twice.
    QCryptographicHash md5(QCryptographicHash::Md5);
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    std::optional<SignatureStream> signature;
    const QList<int> retryWaits = m_http->timings().downloadRetryWaitsMs;
    // The number of waits sets the number of tries: with waits of 1000 and 3000 ms, attempts 0 and
    // 1 may each be followed by a pause, and attempt 2 is the last.
    for (int attempt = 0;; ++attempt) {
        // Each attempt starts again at the first byte. Digests still holding data from a broken
        // attempt would never match the new file, so they are reset together with the truncated
        // file.
        md5.reset();
        sha256.reset();
        signature.emplace();
        QFile file(partPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            AppLogger::error(QStringLiteral("下载更新异常"), file.errorString());
            co_return finish(NetworkFailure(kOtherFailed));
        }

        std::unique_ptr<QNetworkReply, DeleteLater> reply(
            m_http->get(target, m_http->timings().receiveTimeoutMs));
        reply->setReadBufferSize(kReadAhead);
        qint64 written = 0;
        std::optional<QString> writeError;
        bool tooLarge = false;
        bool connectTimedOut = false;
        // Receiver of the handlers below, which capture locals by reference. The token outlives an
        // attempt, so without this object a later cancel would call into a reply that is gone.
        // Being declared after the reply and the counters, it is destroyed before them.
        QObject context;
        QTimer connectTimer;
        // Aborting finishes the reply and resumes this coroutine, which ends the lambdas' owners: abort only
        // from the event loop, never from inside one of the signal handlers below.
        const auto abortLater = [&reply] {
            QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
        };
        connectTimer.setSingleShot(true);
        // The flag takes effect at once and stops drain(), while the abort waits for the event
        // loop. Later calls do nothing, so only one abort is queued for size.
        const auto refuseSize = [&] {
            if (!tooLarge) {
                tooLarge = true;
                abortLater();
            }
        };
        // Moves what the reply has buffered into the file and the digests. A chunk that would
        // cross the limit is dropped whole: with a limit of 5,000,000 and 4,900,000 written, a
        // chunk of 200,000 is refused and the count stays at 4,900,000. The digests see the same
        // chunks as the file, in the same order.
        const auto drain = [&] {
            while (reply->bytesAvailable() > 0 && !writeError && !tooLarge) {
                const QByteArray chunk = reply->read(kReadChunk);
                // Nothing past the limit reaches the disk.
                if (written + chunk.size() > limit) {
                    refuseSize();
                    break;
                }
                md5.addData(chunk);
                sha256.addData(chunk);
                signature->update(chunk);
                written += chunk.size();
                if (file.write(chunk) != chunk.size()) {
                    writeError = file.errorString();
                    abortLater();
                }
            }
        };
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &context, drain);
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &context, [&] {
            // The connect timer covers the time until the headers arrive. An announced length over
            // the limit then ends the download before its body is taken.
            connectTimer.stop();
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > limit)
                refuseSize();
        });
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &context,
                         [&](qint64 received, qint64 total) {
                             if (progress)
                                 progress(received, total > 0 ? total : -1);
                         });
        QObject::connect(cancel, &CancelToken::cancelled, &context, abortLater);
        // The flag only selects the log text. With no answer received the status is 0, so a
        // timeout is retried like another broken link.
        QObject::connect(&connectTimer, &QTimer::timeout, &context, [&] {
            connectTimedOut = true;
            abortLater();
        });
        connectTimer.start(m_http->timings().connectTimeoutMs);

        // Waiting for a finished signal that has already been emitted would never end.
        if (!reply->isFinished())
            co_await qCoro(reply.get(), &QNetworkReply::finished);
        connectTimer.stop();
        // First test after the wait: the members below may be used only while the updater exists.
        if (!self) {
            file.remove();
            co_return finish(NetworkFailure(kOtherFailed));
        }
        // The reply can finish with bytes still buffered. This last pass may itself set tooLarge
        // or writeError, so it has to come before those are tested.
        if (!tooLarge)
            drain();
        file.close();

        const auto discard = [&] { QFile::remove(partPath); };
        // The download's own reasons for stopping are tested before the reply's error. An abort
        // for size can leave status 200 together with an error, which the link test further down
        // would take for a broken link and retry.
        if (cancel->isCancelled()) {
            discard();
            co_return finish(NetworkFailure(kCancelled));
        }
        if (tooLarge) {
            discard();
            AppLogger::error(QStringLiteral("下载更新失败"),
                             QStringLiteral("安装包超过 %1 字节，已中止: %2")
                                 .arg(limit)
                                 .arg(LogSanitizer::sanitizeUrl(target.toString())));
            co_return finish(ValidationFailure(kTooLarge));
        }
        if (writeError) {
            discard();
            AppLogger::error(QStringLiteral("下载更新异常"), *writeError);
            co_return finish(NetworkFailure(kOtherFailed));
        }
        // Without an HTTP answer the attribute is invalid and toInt() gives 0. So 0 and a 200 that
        // broke off are retried, while a 404 is final.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
            discard();
            AppLogger::error(QStringLiteral("下载更新失败"),
                             connectTimedOut ? QStringLiteral("连接超时")
                                             : QStringLiteral("HTTP %1 %2")
                                                   .arg(status)
                                                   .arg(LogSanitizer::sanitizeUrl(reply->errorString())));
            // A broken link (no answer, or an answer that broke off) is tried again from the start after
            // a growing pause, long enough together to outlast a short outage; a refusal of the server is
            // final.
            const bool linkBroke = status == 0 || (status >= 200 && status < 300);
            if (linkBroke && attempt < retryWaits.size()) {
                AppLogger::info(QStringLiteral("[AppUpdater] %1 ms 后重新下载 (第 %2 次)")
                                    .arg(retryWaits.at(attempt))
                                    .arg(attempt + 1));
                QTimer pause;
                pause.setSingleShot(true);
                // Cancelling restarts the timer with 0 ms, so the wait below ends through the same
                // timeout signal instead of running its full length.
                QObject::connect(cancel, &CancelToken::cancelled, &pause, [&pause] { pause.start(0); });
                pause.start(retryWaits.at(attempt));
                co_await awaitSignal(&pause, &QTimer::timeout);
                // After the pause the updater, the download or the HTTP client may each have
                // ended, so all three are tested before the next attempt. The token is still valid
                // here because only finish() releases it.
                if (!self)
                    co_return finish(NetworkFailure(kOtherFailed));
                if (cancel->isCancelled())
                    co_return finish(NetworkFailure(kCancelled));
                if (!m_http)
                    co_return finish(NetworkFailure(kOtherFailed));
                m_http->dropConnections();
                continue;
            }
            // The user's retry starts on fresh connections too: one that the proxy or the network broke
            // must not be handed to it.
            if (linkBroke)
                m_http->dropConnections();
            co_return finish(NetworkFailure(kNetworkFailed));
        }
        break;
    }
    if (!QFile::rename(partPath, path) || !QFileInfo::exists(path)) {
        QFile::remove(partPath);
        co_return finish(ValidationFailure(QStringLiteral("下载文件不存在")));
    }

    // toHex() writes lower case, so the announced digest is trimmed and lowered before the
    // comparison. A SHA-256 of nothing but spaces counts as absent and MD5 is used.
    const QString expectedSha256 = checksum.sha256.value_or(QString()).trimmed().toLower();
    const bool useSha256 = !expectedSha256.isEmpty();
    const QString expected =
        useSha256 ? expectedSha256 : checksum.md5.value_or(QString()).trimmed().toLower();
    // Needed even when MD5 decides, because install() compares the file with its SHA-256.
    const QByteArray shaDigest = sha256.result().toHex();
    const QString actual = QString::fromLatin1(useSha256 ? shaDigest : md5.result().toHex());
    if (expected.isEmpty() || expected != actual) {
        QFile::remove(path);
        AppLogger::error(
            QStringLiteral("%1 校验失败: 期望=%2, 实际=%3")
                .arg(useSha256 ? QStringLiteral("SHA-256") : QStringLiteral("MD5"), expected, actual));
        co_return finish(ValidationFailure(kChecksumFailed));
    }
    // The checksum came from the same server as the file; the signature comes from the publisher.
    const SignatureVerdict verdict = signature->verdict(m_publisherKeys, checksum.signature);
    // A verdict of NotRequired passes like Valid; with another verdict the file is deleted
    // although its checksum matched.
    if (verdict != SignatureVerdict::NotRequired && verdict != SignatureVerdict::Valid) {
        QFile::remove(path);
        AppLogger::error(QStringLiteral("安装包签名校验失败: ") + FileSignature::describe(verdict));
        co_return finish(ValidationFailure(kSignatureFailed));
    }
    // Path, digest and signature are recorded together, and only after both checks, because
    // install() relies on them as one set.
    m_verifiedPath = path;
    m_verifiedSha256 = shaDigest;
    m_verifiedSignature = checksum.signature;
    co_return finish(path);
}

// Returns before the download has ended: isDownloading() turns false at once, while the coroutine
// winds down through the event loop and releases the token itself.
void AppUpdater::cancelDownload() {
    if (CancelToken* cancel = m_cancel) {
        m_cancel = nullptr;
        cancel->cancel();
    }
}

QCoro::Task<VoidResult> AppUpdater::install(QString path) {
    QPointer<AppUpdater> self(this);
    if (!selfUpdates())
        co_return ValidationFailure(kPackageManager);
    if (!QFileInfo::exists(path))
        co_return ValidationFailure(QStringLiteral("安装包不存在: ") + path);
    // Only the file this updater verified is started, and only while its content and signature still
    // hold: the file is read once more, off the event loop, right before it starts.
    const PublisherKeys keys = m_publisherKeys;
    const std::optional<QString> signature = m_verifiedSignature;
    const bool verifiedHere = path == m_verifiedPath;
    const QByteArray expectedSha256 = m_verifiedSha256;
    const FileCheck check = co_await FileSignature::checkFileInBackground(path, keys, signature);
    if (!self)
        co_return ValidationFailure(kChecksumFailed);
    // The path is compared twice: verifiedHere tells whether it was the recorded file before the
    // read, the last test whether it still is, as a download started meanwhile clears
    // m_verifiedPath. The digest catches content that changed since the download.
    if (!verifiedHere || !check.readable || check.sha256Hex != expectedSha256 || path != m_verifiedPath) {
        AppLogger::error(QStringLiteral("启动安装程序失败"), QStringLiteral("安装包未通过校验: ") + path);
        QFile::remove(path);
        co_return ValidationFailure(kChecksumFailed);
    }
    if (!check.signatureAccepted()) {
        AppLogger::error(QStringLiteral("启动安装程序失败"),
                         QStringLiteral("安装包签名校验失败: ") + FileSignature::describe(check.signature));
        QFile::remove(path);
        co_return ValidationFailure(kSignatureFailed);
    }
    const auto started = m_installer->start(path, installerArguments());
    // The file and its record are kept when the start fails, so install() can be tried again
    // without another download.
    if (started.isFailure()) {
        AppLogger::error(QStringLiteral("启动安装程序失败"), started.failure()->message());
        co_return NetworkFailure(QStringLiteral("启动安装程序失败: ") + started.failure()->message());
    }
    AppLogger::info(QStringLiteral("[AppUpdater] 安装程序已启动，客户端即将退出"));
    QTimer delay;
    delay.setSingleShot(true);
    // The HTTP client may be gone by now; the wait is then 500 ms.
    delay.start(m_http ? m_http->timings().exitDelayMs : 500);
    co_await delay;
    // The updater may have been destroyed during the delay, and the exit hook may be empty.
    if (self && m_exitClient)
        m_exitClient();
    co_return VoidResult{};
}

} // namespace tarnwick
