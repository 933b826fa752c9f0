#include "net/ResumableDownload.h"

#include "core/SignalAwait.h"
#include "net/HashingFileSink.h"
#include "net/ProxyPolicy.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace tarnwick {

namespace {

constexpr qint64 kReadChunk = 1 << 20;
constexpr qint64 kMinBatch = 256 * 1024;

struct ContentRange {
    qint64 first = -1;
    qint64 total = -1; // -1 when the server gives "*"
};

std::optional<ContentRange> parseContentRange(const QByteArray& header) {
    static const QRegularExpression re(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+|\\*)$"));
    const auto m = re.match(QString::fromLatin1(header.trimmed()));
    if (!m.hasMatch())
        return std::nullopt;
    ContentRange range;
    range.first = m.captured(1).toLongLong();
    range.total = m.captured(3) == QLatin1String("*") ? -1 : m.captured(3).toLongLong();
    return range;
}

// What one connection delivered.
struct Connection {
    int status = 0;
    bool accepting = false; // the body belongs into the file
    bool rangeMismatch = false;
    bool connectTimedOut = false;
    qint64 skip = 0; // leading body bytes already on disk (a server that ignored the Range)
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
};

} // namespace

QCoro::Task<ResumableDownload::Outcome>
ResumableDownload::fetch(QNetworkAccessManager& network, QNetworkRequest request, QString path,
                         QCryptographicHash::Algorithm algorithm, Progress onProgress,
                         ResumableDownloadTimings timings, const CancelToken* cancel, Kept kept) {
    Outcome outcome;
    const qint64 start = qMax<qint64>(0, kept.bytes);
    HashingFileSink sink(path, algorithm, HashingFileSink::kDefaultQueueLimit, nullptr, start);
    qint64 received = start; // bytes handed to the sink (or kept): where a resume starts
    qint64 total = start > 0 ? kept.total : -1;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    QElapsedTimer sinceRead;
    sinceRead.start();
    qint64 reportedBytes = -1;
    auto report = [&](bool force) {
        if (!onProgress)
            return;
        if (force || (received != reportedBytes && sinceProgress.elapsed() >= kProgressIntervalMs)) {
            sinceProgress.restart();
            reportedBytes = received;
            onProgress(received, total > 0 ? total : -1);
        }
    };
    request.setTransferTimeout(timings.receiveTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    const QString cancelledText = QStringLiteral("下载已取消");
    // Resumes since the body last grew: a link that breaks again and again but keeps delivering goes on;
    // one that delivers nothing any more ends the attempt.
    int fruitlessResumes = 0;
    qint64 receivedAtResume = start;
    for (;;) {
        if (cancel && cancel->isCancelled()) {
            outcome.status = Outcome::Status::TransportError;
            outcome.error = cancelledText;
            break;
        }
        const qint64 offset = received;
        // The first answer for a kept file must continue exactly that file.
        const bool continuesKept = start > 0 && offset == start;
        QNetworkRequest attempt = request;
        if (offset > 0)
            attempt.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
        QPointer<QNetworkReply> reply = network.get(attempt);
        reply->setReadBufferSize(kReadBufferBytes);
        Connection c;
        QObject context;
        QTimer connectTimer;
        connectTimer.setSingleShot(true);
        QTimer wake; // fires once the reply finished
        wake.setSingleShot(true);

        auto pump = [&](bool drainAll) {
            while (reply && !sink.failed()) {
                // Reading in batches keeps the loop's share of the work (and the wake-ups of the worker) low;
                // on a slow link a smaller batch is taken once a progress interval has passed, so progress,
                // speed and time left keep moving.
                const qint64 available = reply->bytesAvailable();
                const bool batchDue = available >= kMinBatch || sinceRead.elapsed() >= kProgressIntervalMs;
                if (available <= 0 || (!drainAll && (!batchDue || !sink.hasRoom())))
                    break;
                sinceRead.restart();
                QByteArray chunk = reply->read(qMin(available, kReadChunk));
                if (!c.accepting)
                    continue;
                if (c.skip > 0) {
                    const qint64 dropped = qMin<qint64>(c.skip, chunk.size());
                    c.skip -= dropped;
                    chunk.remove(0, dropped);
                }
                received += chunk.size();
                sink.write(std::move(chunk));
                report(received == total);
            }
            if (reply && sink.failed())
                reply->abort();
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, [&] {
            connectTimer.stop();
            c.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            c.accepting = false;
            if (c.status == 206 && offset > 0) {
                const auto range = parseContentRange(reply->rawHeader("Content-Range"));
                c.rangeMismatch = !range || range->first != offset || (total > 0 && range->total != total);
                c.accepting = !c.rangeMismatch;
                if (c.rangeMismatch)
                    reply->abort();
            } else if (c.status >= 200 && c.status < 300 && continuesKept) {
                // A whole body instead of the rest: what is kept may not be what the server has now.
                c.rangeMismatch = true;
                reply->abort();
            } else if (c.status >= 200 && c.status < 300) {
                // A whole body: first contact, or a server that ignored the Range.
                c.accepting = true;
                c.skip = offset;
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                if (length.isValid() && total < 0)
                    total = length.toLongLong();
            }
        });
        QObject::connect(reply, &QIODevice::readyRead, &context, [&] { pump(false); });
        QObject::connect(&sink, &HashingFileSink::roomAvailable, &context, [&] { pump(false); });
        // A reply destroyed with its manager does not wake the download: its callers went with the manager,
        // and resuming them would touch freed objects.
        QObject::connect(reply, &QNetworkReply::finished, &wake, [&] { wake.start(0); });
        QObject::connect(&connectTimer, &QTimer::timeout, &context, [&] {
            c.connectTimedOut = true;
            if (reply)
                reply->abort();
        });
        bool cancelled = false;
        if (cancel)
            QObject::connect(cancel, &CancelToken::cancelled, &context, [&] {
                cancelled = true;
                if (reply)
                    reply->abort();
            });
        connectTimer.start(timings.connectTimeoutMs);

        co_await awaitSignal(&wake, &QTimer::timeout);
        connectTimer.stop();
        if (!reply || cancelled) {
            if (reply)
                reply->deleteLater();
            outcome.status = Outcome::Status::TransportError;
            outcome.error = cancelledText;
            break;
        }
        pump(true);
        c.error = reply->error();
        c.errorText = reply->errorString();
        if (!c.status)
            c.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        outcome.httpStatus = c.status;
        outcome.connectTimedOut = c.connectTimedOut;
        // A proxy that already carried part of this body works: a later break is the network's.
        if (received == start)
            outcome.proxyFailure =
                c.connectTimedOut
                    ? ProxyPolicy::instance().proxyTimeout(reply->url(), QStringLiteral("connection timeout"))
                    : ProxyPolicy::instance().proxyFailure(*reply, c.errorText);

        if (sink.failed())
            break; // the sink tells why below
        const bool bodyComplete = total < 0 || received == total;
        if (c.error == QNetworkReply::NoError && c.accepting && bodyComplete) {
            outcome.status = Outcome::Status::Completed;
            break;
        }
        if (c.status == 416 && offset > 0 && offset == total) {
            outcome.status = Outcome::Status::Completed; // everything had arrived before the break
            break;
        }
        if (continuesKept && (c.rangeMismatch || c.status == 416)) {
            outcome.status = Outcome::Status::TransportError;
            outcome.error = QStringLiteral("续传应答与请求不符");
            outcome.resumeRefused = true;
            break;
        }
        const bool httpError = c.status >= 300 && !c.accepting && !c.rangeMismatch && c.status != 416;
        if (httpError) {
            outcome.status = Outcome::Status::HttpError;
            outcome.error = QStringLiteral("HTTP %1").arg(c.status);
            break;
        }
        outcome.status = Outcome::Status::TransportError;
        outcome.error = c.connectTimedOut                   ? QStringLiteral("连接超时")
                        : c.rangeMismatch                   ? QStringLiteral("续传应答与请求不符")
                        : c.error == QNetworkReply::NoError ? QStringLiteral("连接提前关闭")
                        : c.errorText.isEmpty()             ? QStringLiteral("网络错误")
                                                            : c.errorText;
        fruitlessResumes = received > receivedAtResume ? 0 : fruitlessResumes + 1;
        if (c.rangeMismatch || received == start || fruitlessResumes >= timings.maxResumes)
            break;
        receivedAtResume = received;
        ++outcome.resumes;
        report(true);
        QTimer pause; // cut short by a cancel
        pause.setSingleShot(true);
        if (cancel)
            QObject::connect(cancel, &CancelToken::cancelled, &pause, [&pause] { pause.start(0); });
        pause.start(timings.resumeWaitMs);
        co_await awaitSignal(&pause, &QTimer::timeout);
    }

    const HashingFileSink::Outcome written = co_await sink.finish();
    outcome.bytes = written.bytesWritten;
    outcome.total = total;
    if (written.fileError) {
        outcome.status = Outcome::Status::FileError;
        outcome.error = *written.fileError;
    } else if (outcome.completed()) {
        outcome.digestHex = written.digestHex;
        report(true);
    }
    co_return outcome;
}

} // namespace tarnwick
