/*
 * One thread, started by the constructor and joined by the destructor, takes chunks off a queue in
 * order, hashes them and writes them, while the event loop fills the queue. The mutex guards the
 * queue, its byte count, the flags and the published outcome; the file, the hash and the growing
 * outcome are local to the thread and need no lock. Signals are posted as queued calls, so they
 * are emitted on the thread this object lives in. A caller alternates hasRoom() and write(), then
 * awaits finish().
 */
#include "net/HashingFileSink.h"
#include "core/SignalAwait.h"

#include <QFile>
#include <QPointer>

#include <utility>

namespace tarnwick {

// The worker is the last member declared, so the mutex, the queue and the flags already exist when
// the thread starts using them.
HashingFileSink::HashingFileSink(QString path, QCryptographicHash::Algorithm algorithm,
                                 qint64 queueLimitBytes, QObject* parent, qint64 keepBytes)
    : QObject(parent)
    , m_algorithm(algorithm)
    , m_limit(queueLimitBytes)
    , m_worker([this, p = std::move(path), keepBytes] { run(p, keepBytes); }) {}

HashingFileSink::~HashingFileSink() {
    {
        // Set under the lock so that the worker can't check its wait condition, miss the flag and
        // then sleep through the notification. The join must end before the members the worker
        // uses are destroyed.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

bool HashingFileSink::hasRoom() {
    std::lock_guard lock(m_mutex);
    if (m_queued < m_limit)
        return true;
    // Remembers that a reader was turned away; roomAvailable is posted only when this is set.
    m_full = true;
    return false;
}

bool HashingFileSink::failed() const {
    std::lock_guard lock(m_mutex);
    return m_failed;
}

void HashingFileSink::write(QByteArray chunk) {
    if (chunk.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_failed || m_closing)
            return;
        m_queued += chunk.size();
        m_queue.push_back(std::move(chunk));
    }
    m_wake.notify_one();
}

QCoro::Task<HashingFileSink::Outcome> HashingFileSink::finish() {
    {
        std::lock_guard lock(m_mutex);
        // From here on write() ignores new chunks, so the queue can only shrink and the worker
        // reaches its end.
        m_closing = true;
    }
    m_wake.notify_one();
    QPointer<HashingFileSink> self(this);
    bool done = false;
    {
        // The worker may have ended already, and then no further signal would come to wake this
        // coroutine.
        std::lock_guard lock(m_mutex);
        done = m_done;
    }
    if (!done)
        co_await awaitSignal(this, &HashingFileSink::finished);
    // The sink may have been destroyed during the wait, so its members are touched only after this
    // check.
    if (!self)
        co_return Outcome{0, {}, QStringLiteral("下载已取消")};
    std::lock_guard lock(m_mutex);
    co_return m_outcome;
}

void HashingFileSink::run(QString path, qint64 keepBytes) {
    QFile file(path);
    QCryptographicHash hash(m_algorithm);
    Outcome outcome;
    bool ok = keepBytes > 0 ? file.open(QIODevice::ReadWrite)
                            : file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!ok)
        outcome.fileError = file.errorString();
    if (ok && keepBytes > 0) {
        // The kept part is read in pieces, so that a large one costs no memory; the queue meanwhile fills
        // up to its limit and holds the network back.
        QByteArray piece;
        while (ok && outcome.bytesWritten < keepBytes) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stop)
                    return;
            }
            // Pieces are at most 1 MiB: keeping 2.5 MiB takes reads of up to 1, 1 and 0.5 MiB. A
            // read that returns nothing before the kept length is reached means a short or
            // unreadable file.
            piece = file.read(qMin<qint64>(1 << 20, keepBytes - outcome.bytesWritten));
            if (piece.isEmpty()) {
                ok = false;
                outcome.fileError = file.error() == QFileDevice::NoError
                                        ? QStringLiteral("已下载的部分不完整")
                                        : file.errorString();
            } else {
                hash.addData(piece);
                outcome.bytesWritten += piece.size();
            }
        }
        if (ok && (!file.resize(keepBytes) || !file.seek(keepBytes))) {
            ok = false;
            outcome.fileError = file.errorString();
        }
        if (!ok)
            dropQueueAfterFailure();
    }

    for (;;) {
        QByteArray chunk;
        bool notifyRoom = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_closing || !m_queue.empty(); });
            // Stop is tested before the queue, so destruction abandons queued chunks, whereas
            // closing still writes them all.
            if (m_stop)
                return;
            if (m_queue.empty()) // closing and drained
                break;
            chunk = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (ok) {
            hash.addData(chunk);
            if (file.write(chunk) != chunk.size()) {
                ok = false;
                outcome.fileError = file.errorString();
            } else {
                outcome.bytesWritten += chunk.size();
            }
        }
        {
            std::lock_guard lock(m_mutex);
            // Subtracted only after the write, so the chunk in hand still counts against the
            // limit. It must also precede the drop below, which sets the count to zero.
            m_queued -= chunk.size();
            // Half the limit free again: the loop may read on.
            if (m_full && m_queued <= m_limit / 2) {
                m_full = false;
                notifyRoom = true;
            }
        }
        if (notifyRoom)
            QMetaObject::invokeMethod(this, &HashingFileSink::roomAvailable, Qt::QueuedConnection);
        if (!ok)
            dropQueueAfterFailure();
    }

    if (ok) {
        if (!file.flush())
            outcome.fileError = file.errorString();
        file.close();
        outcome.digestHex = QString::fromLatin1(hash.result().toHex());
    }
    {
        // The outcome is stored before the signal is posted, so a coroutine woken by it reads the
        // final values.
        std::lock_guard lock(m_mutex);
        m_outcome = outcome;
        m_done = true;
    }
    QMetaObject::invokeMethod(this, &HashingFileSink::finished, Qt::QueuedConnection);
}

void HashingFileSink::dropQueueAfterFailure() {
    bool notifyRoom = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_failed)
            return;
        m_failed = true;
        m_queue.clear();
        m_queued = 0;
        notifyRoom = std::exchange(m_full, false);
    }
    if (notifyRoom)
        QMetaObject::invokeMethod(this, &HashingFileSink::roomAvailable, Qt::QueuedConnection);
}

} // namespace tarnwick
