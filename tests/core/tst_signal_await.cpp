#include "core/SignalAwait.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tarnwick;

namespace {

class Sender : public QObject {
    Q_OBJECT
signals:
    void value(int v);
    void nothing();
};

// Remembers how often the awaiting coroutine came back and with what.
struct Log {
    int resumes = 0;
    std::optional<int> last;
    bool finished = false;
};

QCoro::Task<> awaitOnce(Sender* sender, std::shared_ptr<Log> log, std::chrono::milliseconds timeout) {
    const auto got = co_await awaitSignal(sender, &Sender::value, timeout);
    ++log->resumes;
    log->last = got;
    log->finished = true;
}

// Waits for `rounds` emissions one after the other, as a wake-up loop does.
QCoro::Task<> awaitInLoop(Sender* sender, std::shared_ptr<Log> log, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        co_await awaitSignal(sender, &Sender::nothing);
        ++log->resumes;
    }
    log->finished = true;
}

// QTimer::timeout carries a private tag argument that Qt never hands to a slot.
QCoro::Task<> awaitTimer(QTimer* timer, std::shared_ptr<Log> log) {
    const auto fired = co_await awaitSignal(timer, &QTimer::timeout);
    log->resumes += fired ? 1 : 0;
    log->finished = true;
}

} // namespace

class TestSignalAwait : public QObject {
    Q_OBJECT
private slots:
    void answersTheFirstEmissionOnlyAndIgnoresOnesQueuedBehindIt();
    void aStaleEmissionDoesNotWakeTheNextWait();
    void endsWithNothingAfterTheTimeOutOrWhenTheSenderGoes();
    void awaitsASignalWithAPrivateTag();
    void aSenderDeletedRightAfterEmittingStillAnswers();
};

// Two emissions before the event loop runs: the awaiting coroutine is resumed once, with the first
// value, and is finished (its frame freed) when the second queued delivery arrives.
void TestSignalAwait::answersTheFirstEmissionOnlyAndIgnoresOnesQueuedBehindIt() {
    Sender sender;
    auto log = std::make_shared<Log>();
    awaitOnce(&sender, log, std::chrono::milliseconds{-1});
    emit sender.value(1);
    emit sender.value(2);
    QTRY_VERIFY(log->finished);
    QCoreApplication::processEvents();
    QCOMPARE(log->resumes, 1);
    QCOMPARE(log->last, std::optional<int>(1));
}

void TestSignalAwait::aStaleEmissionDoesNotWakeTheNextWait() {
    Sender sender;
    auto log = std::make_shared<Log>();
    awaitInLoop(&sender, log, 2);
    emit sender.nothing();
    emit sender.nothing();
    QTRY_COMPARE(log->resumes, 1);
    QCoreApplication::processEvents();
    QCOMPARE(log->resumes, 1);
    QVERIFY(!log->finished);
    emit sender.nothing();
    QTRY_VERIFY(log->finished);
    QCOMPARE(log->resumes, 2);
}

void TestSignalAwait::endsWithNothingAfterTheTimeOutOrWhenTheSenderGoes() {
    Sender sender;
    auto timedOut = std::make_shared<Log>();
    awaitOnce(&sender, timedOut, std::chrono::milliseconds{20});
    QTRY_VERIFY(timedOut->finished);
    QCOMPARE(timedOut->last, std::nullopt);
    emit sender.value(3);
    QCoreApplication::processEvents();
    QCOMPARE(timedOut->resumes, 1);

    auto* doomed = new Sender;
    auto orphaned = std::make_shared<Log>();
    awaitOnce(doomed, orphaned, std::chrono::milliseconds{-1});
    delete doomed;
    QVERIFY(!orphaned->finished);
    QTRY_VERIFY(orphaned->finished);
    QCOMPARE(orphaned->last, std::nullopt);
}

void TestSignalAwait::awaitsASignalWithAPrivateTag() {
    QTimer timer;
    timer.setSingleShot(true);
    auto log = std::make_shared<Log>();
    awaitTimer(&timer, log);
    timer.start(1);
    QTRY_VERIFY(log->finished);
    QCOMPARE(log->resumes, 1);
}

// A dialog emits `finished` and deletes itself later; QTest's waits deliver deferred deletions before
// the rest of the queue, so the sender can be gone before the emission reaches the awaiting coroutine.
void TestSignalAwait::aSenderDeletedRightAfterEmittingStillAnswers() {
    auto* sender = new Sender;
    auto log = std::make_shared<Log>();
    awaitOnce(sender, log, std::chrono::milliseconds{-1});
    emit sender->value(7);
    sender->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(log->finished);
    QCOMPARE(log->last, std::optional<int>(7));
    QCOMPARE(log->resumes, 1);
}

QTEST_GUILESS_MAIN(TestSignalAwait)
#include "tst_signal_await.moc"
