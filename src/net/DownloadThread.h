#pragma once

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
// most one queue of written chunks). The coroutines that were waiting for those downloads are never
// resumed: their callers went with it.
class DownloadThread : public QObject {
    Q_OBJECT
public:
    explicit DownloadThread(QObject* parent = nullptr);
    ~DownloadThread() override;

    // The response headers of a HEAD request, or nothing when it failed.
    QCoro::Task<std::optional<QList<QNetworkReply::RawHeaderPair>>> head(QNetworkRequest request);
    // ResumableDownload::fetch on the download thread; `onProgress` is called on this object's thread.
    QCoro::Task<ResumableDownload::Outcome> fetch(QNetworkRequest request, QString path,
                                                  QCryptographicHash::Algorithm algorithm,
                                                  ResumableDownload::Progress onProgress,
                                                  ResumableDownloadTimings timings);

private:
    QThread m_thread;
    DownloadWorker* m_worker;
};

} // namespace tarnwick
