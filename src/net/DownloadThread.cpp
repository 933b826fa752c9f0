/*
 * Runs HEAD requests and resumable downloads on a thread of their own and returns their answers to
 * coroutines on the asking thread. `DownloadThread` queues each request to `DownloadWorker`, which
 * queues the answer back into a `DownloadJob`; its `done` signal resumes the waiting coroutine. On
 * closing, waiting callers are released at once with a cancelled answer, while the worker aborts
 * its requests and quits the thread after the last one. The destructor waits for that end.
 */
#include "net/DownloadThread.h"

#include "net/CancelToken.h"
#include "net/ProxyPolicy.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QTimer>

#include <memory>

namespace tarnwick {

namespace {

// One request's answer, on the thread that asked. The download thread posts to it; posts still queued
// when it is destroyed are dropped with it.
class DownloadJob : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Called on the asking thread only; `close()` clears it so that no progress is reported after
    // a cancellation.
    ResumableDownload::Progress onProgress;
    ResumableDownload::Outcome outcome;
    // Stays empty when the request failed, which differs from a reply with an empty header list.
    std::optional<QList<QNetworkReply::RawHeaderPair>> headers;

Q_SIGNALS:
    void done();
};

// A reply must not be deleted directly while its own signal is being handled, and that signal may
// be what resumed the coroutine. Deletion is therefore left to the event loop.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

} // namespace

// Lives on the download thread with everything it creates. It ends the thread once it was closed and the
// last of its requests has wound down, so that no coroutine of this thread is left suspended.
class DownloadWorker : public QObject {
public:
    // As a child of the worker, the token moves to the download thread together with it.
    DownloadWorker()
        : m_cancel(new CancelToken(this)) {}

    QCoro::Task<> head(QNetworkRequest request, DownloadJob* job) {
        // Counted before the first suspension, so a `close()` that arrives meanwhile knows this
        // request is still running. `ended()` is the counterpart.
        ++m_running;
        std::unique_ptr<QNetworkReply, DeleteLater> reply(network().head(request));
        connect(m_cancel, &CancelToken::cancelled, reply.get(), &QNetworkReply::abort);
        // The token emits its signal only once, so a request that starts after the cancellation
        // would miss it and has to be aborted here.
        if (m_cancel->isCancelled())
            reply->abort();
        co_await reply.get();
        std::optional<QList<QNetworkReply::RawHeaderPair>> headers;
        if (reply->error() == QNetworkReply::NoError)
            headers = reply->rawHeaderPairs();
        // The headers are copied into the post and stored before `done` is emitted, so the resumed
        // coroutine finds them in place.
        QMetaObject::invokeMethod(
            job,
            [job, headers] {
                job->headers = headers;
                Q_EMIT job->done();
            },
            Qt::QueuedConnection);
        ended();
    }

    QCoro::Task<> fetch(QNetworkRequest request, QString path, QCryptographicHash::Algorithm algorithm,
                        bool withProgress, ResumableDownloadTimings timings, ResumableDownload::Kept kept,
                        DownloadJob* job) {
        ++m_running;
        ResumableDownload::Progress progress;
        if (withProgress) {
            // Runs on the download thread and merely passes the numbers on; without a listener no
            // such posts are made.
            progress = [job](qint64 received, qint64 total) {
                QMetaObject::invokeMethod(
                    job,
                    [job, received, total] {
                        // Looked up on delivery because `close()` may have cleared the callback
                        // while this post was queued.
                        if (job->onProgress)
                            job->onProgress(received, total);
                    },
                    Qt::QueuedConnection);
            };
        }
        const ResumableDownload::Outcome outcome =
            co_await ResumableDownload::fetch(network(), std::move(request), std::move(path), algorithm,
                                              std::move(progress), timings, m_cancel, kept);
        QMetaObject::invokeMethod(
            job,
            [job, outcome] {
                job->outcome = outcome;
                Q_EMIT job->done();
            },
            Qt::QueuedConnection);
        ended();
    }

    // Cancels whatever runs; the thread ends when the last request has finished.
    void close() {
        // Set before cancelling, because `ended()` starts the wind-down only when it sees this
        // flag.
        m_closing = true;
        m_cancel->cancel();
        // With nothing running, no `ended()` will follow, so the wind-down has to start here.
        if (m_running == 0)
            windDown();
    }

private:
    // Created on first use rather than in the constructor, which runs before the move, so the
    // manager belongs to the download thread. The proxy policy is applied before its first
    // request.
    QNetworkAccessManager& network() {
        if (!m_network) {
            m_network = new QNetworkAccessManager(this);
            ProxyPolicy::instance().applyTo(*m_network);
        }
        return *m_network;
    }

    // Called last in a request's coroutine: the wind-down waits until that coroutine has returned.
    void ended() {
        // With two requests running at the close, the count goes 2, 1, 0 and only the last one
        // posts the wind-down. It is queued because deleting the manager also deletes its replies,
        // and the coroutine calling this still holds one in `head`.
        if (--m_running == 0 && m_closing)
            QMetaObject::invokeMethod(this, &DownloadWorker::windDown, Qt::QueuedConnection);
    }

    // The manager is deleted while its thread still runs; quitting then leads to `finished`, which
    // disposes of the worker.
    void windDown() {
        delete m_network;
        m_network = nullptr;
        thread()->quit();
    }

    CancelToken* m_cancel;
    QNetworkAccessManager* m_network = nullptr;
    int m_running = 0;
    bool m_closing = false;
};

DownloadThread::DownloadThread(QObject* parent)
    : QObject(parent)
    , m_worker(new DownloadWorker) {
    m_thread.setObjectName(QStringLiteral("tarnwick-downloads"));
    // The worker has no parent, since Qt does not move an object that has one to another thread.
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

DownloadThread::~DownloadThread() {
    if (!m_closed)
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker] { worker->close(); }, Qt::QueuedConnection);
    // Destroying a `QThread` that still runs is fatal in Qt, so this blocks until the worker has
    // quit it.
    m_thread.wait();
}

void DownloadThread::close() {
    if (m_closed)
        return;
    // Set before anyone is resumed: a released coroutine may ask for another download straight
    // away and must be turned down.
    m_closed = true;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->close(); }, Qt::QueuedConnection);
    for (QObject* sender : m_answers.senders()) {
        // The cast relies on `m_answers` being waited on only by `head` and `fetch`, both with a
        // `DownloadJob`.
        auto* job = static_cast<DownloadJob*>(sender);
        // Filled in before the resume, because `fetch` reads the outcome as soon as it continues.
        // A waiting `head` finds its headers still empty and returns nothing.
        job->outcome.error = cancelledText();
        job->onProgress = nullptr;
    }
    m_answers.resumeAll();
    m_pauses.resumeAll();
}

// `close()` cuts a running pause short, and the caller is not told whether the full time passed.
QCoro::Task<void> DownloadThread::pause(int ms) {
    if (m_closed)
        co_return;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->start(ms);
    co_await m_pauses.waitFor(timer, &QTimer::timeout, this);
    timer->deleteLater();
}

QString DownloadThread::cancelledText() {
    return QStringLiteral("下载已取消");
}

QCoro::Task<std::optional<QList<QNetworkReply::RawHeaderPair>>>
DownloadThread::head(QNetworkRequest request) {
    if (m_closed)
        co_return std::nullopt;
    auto* job = new DownloadJob(this);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, request, job] { worker->head(request, job); }, Qt::QueuedConnection);
    co_await m_answers.waitFor(job, &DownloadJob::done, this);
    auto headers = std::move(job->headers);
    job->deleteLater();
    co_return headers;
}

QCoro::Task<ResumableDownload::Outcome> DownloadThread::fetch(QNetworkRequest request, QString path,
                                                              QCryptographicHash::Algorithm algorithm,
                                                              ResumableDownload::Progress onProgress,
                                                              ResumableDownloadTimings timings,
                                                              ResumableDownload::Kept kept) {
    if (m_closed) {
        ResumableDownload::Outcome cancelled;
        cancelled.error = cancelledText();
        co_return cancelled;
    }
    auto* job = new DownloadJob(this);
    // Noted before the callback is moved away; only this flag crosses to the download thread, the
    // callback itself stays with the job.
    const bool withProgress = static_cast<bool>(onProgress);
    job->onProgress = std::move(onProgress);
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, request, path, algorithm, withProgress, timings, kept, job] {
            worker->fetch(request, path, algorithm, withProgress, timings, kept, job);
        },
        Qt::QueuedConnection);
    co_await m_answers.waitFor(job, &DownloadJob::done, this);
    ResumableDownload::Outcome outcome = std::move(job->outcome);
    job->deleteLater();
    co_return outcome;
}

} // namespace tarnwick

#include "DownloadThread.moc"
