#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace tarnwick {

// Writes a download into a file and hashes it on a worker thread, so that neither the disk nor the digest
// ever holds up the event loop. The loop hands chunks over through a queue bounded in bytes: it asks
// `hasRoom()` before each chunk and, once the queue was full, waits for `roomAvailable` before reading
// more from the network. Everything the worker learns comes back to the loop through `finish()`.
class HashingFileSink : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        qint64 bytesWritten = 0;
        QString digestHex;                // lower-case hex of every byte written
        std::optional<QString> fileError; // opening or writing the file failed
    };

    static constexpr qint64 kDefaultQueueLimit = 4 << 20;

    // Creates (or truncates) `path` on the worker thread. With `keepBytes` > 0 the file's first bytes stay:
    // the worker hashes them, cuts the file back to them and appends after them (a file shorter than that
    // is a file error); the outcome then covers the whole file.
    HashingFileSink(QString path, QCryptographicHash::Algorithm algorithm,
                    qint64 queueLimitBytes = kDefaultQueueLimit, QObject* parent = nullptr,
                    qint64 keepBytes = 0);
    // Stops the worker (dropping what is still queued) and waits for it.
    ~HashingFileSink() override;

    // True while the queued bytes are below the limit; when false, `roomAvailable` follows later.
    bool hasRoom();
    // Queues one chunk. May exceed the limit (the caller bounds its own overshoot).
    void write(QByteArray chunk);
    // True once a write failed; later chunks are dropped.
    bool failed() const;
    // Waits (without blocking the loop) until every queued chunk is written, closes the file and answers
    // what was written and its digest. Call once.
    QCoro::Task<Outcome> finish();

Q_SIGNALS:
    void roomAvailable();
    void finished();

private:
    void run(QString path, qint64 keepBytes);
    // The worker's file failed: nothing more is queued, and a reader held back by the full queue reads
    // on (and finds `failed()`).
    void dropQueueAfterFailure();

    const QCryptographicHash::Algorithm m_algorithm;
    const qint64 m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    qint64 m_queued = 0;
    bool m_full = false;
    bool m_closing = false;
    bool m_stop = false;
    bool m_failed = false;
    bool m_done = false;
    Outcome m_outcome;
    std::thread m_worker;
};

} // namespace tarnwick
