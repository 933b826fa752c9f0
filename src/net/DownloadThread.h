#pragma once

#include "core/PendingAnswers.h"
#include "net/ResumableDownload.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QThread>

#include <optional>

namespace tarnwick {

class DownloadWorker;

// Package downloads on a thread of their own. Its network manager (following the client's proxy policy)
// lives there, so the body's chunks, the reply's read buffer, the hashing and the writing never pass
// through the thread that asks: that thread only hears about progress, at most every
// ResumableDownload::kProgressIntervalMs, and gets the outcome once.
//
// Destroying it cancels what still runs and waits for the thread to end (an abort and the flush of at
// most one queue of written chunks). Owners close() it first, while the callers still exist: the
// coroutines waiting for downloads are then answered "下载已取消" at once instead of never.
class DownloadThread : public QObject {
    Q_OBJECT
public:
    explicit DownloadThread(QObject* parent = nullptr);
    ~DownloadThread() override;

    // Cancels every download and answers each waiting caller at once (cancelled; no headers); later
    // requests are answered the same way without being sent.
    void close();
    bool isClosed() const { return m_closed; }

    // The response headers of a HEAD request, or nothing when it failed.
    QCoro::Task<std::optional<QList<QNetworkReply::RawHeaderPair>>> head(QNetworkRequest request);
    // ResumableDownload::fetch on the download thread; `onProgress` is called on this object's thread.
    QCoro::Task<ResumableDownload::Outcome> fetch(QNetworkRequest request, QString path,
                                                  QCryptographicHash::Algorithm algorithm,
                                                  ResumableDownload::Progress onProgress,
                                                  ResumableDownloadTimings timings,
                                                  ResumableDownload::Kept kept = {});
    // Waits `ms` on a timer of this object (between attempts); closing ends the wait at once.
    QCoro::Task<void> pause(int ms);

private:
    static QString cancelledText();

    QThread m_thread;
    DownloadWorker* m_worker;
    PendingAnswers m_answers;
    PendingAnswers m_pauses;
    bool m_closed = false;
};

} // namespace tarnwick
