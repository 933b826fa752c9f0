/*
 * Runs each keyring operation as one QtKeychain job that a coroutine awaits through run(). The
 * public methods work on single entries through readEntry(), writeEntry() and removeEntry(), and
 * keep the list of keys in m_index, which is loaded on first need and stored again when a key is
 * added or removed. While the service is held, jobs collect in m_waiting and their callers stay
 * suspended until release(). Since other calls can run at every co_await, m_index may differ after
 * one from what it was before.
 */
#include "platform/KeychainSecureDataService.h"

#include "core/AppLogger.h"
#include "core/SignalAwait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

namespace tarnwick {

namespace {
// The coroutine may resume from inside the job's own finished signal; deleting the job right there
// would destroy an object that is still emitting.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};
template <typename JobT> using JobPtr = std::unique_ptr<JobT, DeleteLater>;

// The returned pointer owns the job, so automatic deletion is off: callers still read error() and
// the text after the job has finished. With the insecure fallback off, a missing keyring is an
// error instead of a plain-text store.
template <typename JobT> JobPtr<JobT> makeJob(const QString& service, const QString& key) {
    JobPtr<JobT> job(new JobT(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job from the event loop so that the finished signal (which some backends emit from
// inside start()) is always observed by the awaiting coroutine.
void startSoon(QKeychain::Job* job) {
    QTimer::singleShot(0, job, &QKeychain::Job::start);
}

// The log gets the operation, the key and the keyring's own message, but not the value; the caller
// gets only the general text.
Failure storageFailure(const QString& operation, const QString& key, const QKeychain::Job& job) {
    AppLogger::error(QStringLiteral("[SecureStorage] 安全存储%1失败: %2").arg(operation, key),
                     job.errorString());
    return CacheFailure(QStringLiteral("安全存储访问失败，请检查系统密钥环后重试"));
}

Failure reservedKeyFailure() {
    return CacheFailure(QStringLiteral("安全存储访问失败，请检查系统密钥环后重试"));
}
} // namespace

KeychainSecureDataService::KeychainSecureDataService(QString service)
    : m_service(std::move(service)) {}

void KeychainSecureDataService::holdUntilReleased() {
    m_held = true;
}

void KeychainSecureDataService::release() {
    m_held = false;
    // In the order they were asked for: the keyring runs its jobs one after another.
    for (const QPointer<QKeychain::Job>& job : std::exchange(m_waiting, {})) {
        // The pointer is null when the job was deleted while it waited.
        if (job)
            startSoon(job);
    }
}

QCoro::Task<> KeychainSecureDataService::run(QKeychain::Job* job) {
    // A held job has not been started, so the await below lasts until release() starts it and it
    // finishes.
    if (m_held)
        m_waiting.append(job);
    else
        startSoon(job);
    co_await awaitSignal(job, &QKeychain::Job::finished);
}

QCoro::Task<Result<std::optional<QString>>> KeychainSecureDataService::readEntry(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    // A missing entry is a successful read with no value, which callers can tell apart from a
    // keyring error.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::optional<QString>();
    if (job->error() != QKeychain::NoError)
        co_return storageFailure(QStringLiteral("读取"), key, *job);
    co_return std::optional<QString>(job->textData());
}

QCoro::Task<VoidResult> KeychainSecureDataService::writeEntry(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        co_return storageFailure(QStringLiteral("写入"), key, *job);
    co_return VoidResult();
}

QCoro::Task<VoidResult> KeychainSecureDataService::removeEntry(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    // Removing an entry that does not exist counts as success, so a removal can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return storageFailure(QStringLiteral("删除"), key, *job);
    co_return VoidResult();
}

QCoro::Task<VoidResult> KeychainSecureDataService::ensureIndexLoaded() {
    if (m_index)
        co_return VoidResult();
    const auto stored = co_await readEntry(kIndexKey);
    // m_index stays unset here, so the next call tries to load it again.
    if (stored.isFailure())
        co_return *stored.failure();
    // Another call may have loaded (and already changed) the index while this one waited.
    if (m_index)
        co_return VoidResult();
    QStringList keys;
    // No stored list, or a text that is not a JSON array, gives an empty list.
    if (stored.value()) {
        for (const QJsonValue& v : QJsonDocument::fromJson(stored.value()->toUtf8()).array())
            keys << v.toString();
    }
    m_index = keys;
    co_return VoidResult();
}

// Precondition: m_index is loaded. The keys "a" and "b" are stored as ["a","b"]; the text is built
// before the co_await, so later changes to the list do not reach this snapshot.
QCoro::Task<VoidResult> KeychainSecureDataService::storeIndex() {
    // Keychain jobs run one after another in the order they were started, so the last snapshot written
    // is the newest one.
    const QJsonArray array = QJsonArray::fromStringList(*m_index);
    const QJsonDocument document(array);
    const QString snapshot = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    co_return co_await writeEntry(kIndexKey, snapshot);
}

QCoro::Task<Result<std::optional<QString>>> KeychainSecureDataService::read(QString key) {
    if (key == kIndexKey)
        co_return reservedKeyFailure();
    co_return co_await readEntry(key);
}

QCoro::Task<VoidResult> KeychainSecureDataService::write(QString key, QString value) {
    if (key == kIndexKey)
        co_return reservedKeyFailure();
    // The list is loaded before the value is written: if it cannot be read, the call ends without
    // creating an entry that the list does not name.
    if (auto loaded = co_await ensureIndexLoaded(); loaded.isFailure())
        co_return loaded;
    if (auto written = co_await writeEntry(key, value); written.isFailure())
        co_return written;
    // There is no co_await between this test and the append, so two overlapping writes of one new
    // key list it once. Overwriting a listed key needs no new list.
    if (m_index->contains(key))
        co_return VoidResult();
    m_index->append(key);
    co_return co_await storeIndex();
}

QCoro::Task<VoidResult> KeychainSecureDataService::remove(QString key) {
    if (key == kIndexKey)
        co_return reservedKeyFailure();
    if (auto loaded = co_await ensureIndexLoaded(); loaded.isFailure())
        co_return loaded;
    if (auto removed = co_await removeEntry(key); removed.isFailure())
        co_return removed;
    // Zero means the key was not listed, so the stored list needs no rewrite.
    if (m_index->removeAll(key) == 0)
        co_return VoidResult();
    co_return co_await storeIndex();
}

QCoro::Task<Result<QMap<QString, QString>>> KeychainSecureDataService::readAll() {
    if (auto loaded = co_await ensureIndexLoaded(); loaded.isFailure())
        co_return *loaded.failure();
    QMap<QString, QString> all;
    // Iterates over a copy, because a write or removal may change m_index while the loop waits for
    // a read.
    const QStringList keys = *m_index;
    for (const QString& key : keys) {
        const auto value = co_await readEntry(key);
        if (value.isFailure())
            co_return *value.failure();
        // A listed key whose entry is gone, for example removed while the loop was waiting, is
        // left out instead of failing the whole call.
        if (value.value())
            all.insert(key, *value.value());
    }
    co_return all;
}

} // namespace tarnwick
