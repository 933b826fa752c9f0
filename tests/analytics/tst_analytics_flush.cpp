/*
 * Runs the analytics queue, its upload service and the flush logic against a local development
 * server. Tests put events into the queue, trigger a flush, wait for flushFinished and then
 * compare what the server received with what stayed queued. Which queue is used follows the
 * current_username preference, so changing that preference in the middle of a test plays a change
 * of user. Each test gets a new signed-in fixture from init(), and the server can be told to fail
 * or delay the next requests on the upload path.
 */
#include "accounts/ServerFixture.h"
#include "analytics/AnalyticsApiService.h"
#include "analytics/AnalyticsServiceImpl.h"
#include "analytics/FallbackAnalyticsService.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {
// Used both to pick out the upload requests and to aim the injected failures and delays, so it has
// to match the path the service posts to.
const QString kPath = QStringLiteral("/api/v1/analytics/events");
// Short enough to keep the retry tests quick, yet long enough for the waits to be told apart in
// milliseconds.
constexpr auto kRetryBase = 100ms;

// The number goes into both the timestamp and the script_id, which lets a test recognise a single
// event: makeEvent(150) has the timestamp 1'700'000'000'150 and the id "s150".
AnalyticsEvent makeEvent(int n, std::optional<QString> user = std::nullopt) {
    AnalyticsEvent e;
    e.eventName = QStringLiteral("script_start_click");
    e.timestamp = 1'700'000'000'000 + n;
    e.userId = std::move(user);
    e.parameters = {{QStringLiteral("script_id"), QStringLiteral("s%1").arg(n)}};
    return e;
}
} // namespace

class tst_AnalyticsFlush : public QObject {
    Q_OBJECT

private slots:
    // Signing in comes before the service is built, because a flush without a session uploads
    // nothing. The queue and the service work on the fixture's preferences, so a test changes the
    // active user by writing there.
    void init() {
        m_fx = std::make_unique<test::ServerFixture>();
        QString error;
        QVERIFY2(m_fx->start(&error), qPrintable(error));
        QCoro::waitFor(m_fx->signIn());
        m_queue = std::make_unique<AnalyticsQueueLocalDatasource>(m_fx->preferences);
        m_api = std::make_unique<AnalyticsApiService>(*m_fx->client);
        m_service = std::make_unique<AnalyticsServiceImpl>(*m_api, *m_queue, m_fx->preferences, m_clock,
                                                           AnalyticsTimings{60s, kRetryBase});
        m_batchSizes.clear();
        m_requestTimes.clear();
        m_clockStart.start();
        // Notes the size and time of each upload request. The size is the growth of the server's
        // event total: with totals of 50, 100 and 120 the list becomes 50, 50, 20. A failed
        // request is noted too, which is how the retry tests count attempts.
        connect(&m_fx->server, &devserver::DevServer::requestHandled, this,
                [this](const QString& method, const QString& path, int) {
                    if (method != QLatin1String("POST") || path != kPath)
                        return;
                    const int total = static_cast<int>(m_fx->server.analyticsEvents().size());
                    m_batchSizes.append(total - m_seen);
                    m_seen = total;
                    m_requestTimes.append(m_clockStart.elapsed());
                });
        // The member outlives a single test while the server is new each time, so a count left
        // from the previous test would make the first batch size wrong.
        m_seen = 0;
    }

    // Takes things down against the order of construction, since the service refers to the API and
    // the queue, and these refer to the fixture. It also runs when init() has failed, hence the
    // check for a fixture. After a test that gave the service away m_service is null, and
    // resetting it does nothing.
    void cleanup() {
        if (m_fx)
            m_fx->closeClient();
        m_service.reset();
        m_api.reset();
        m_queue.reset();
        m_fx.reset();
    }

    void uploadsInBatchesOfFifty() {
        for (int i = 0; i < 120; ++i)
            m_queue->enqueue(makeEvent(i));
        flushAndWait();
        // 120 events make two full batches and a remainder of 20, all within a single flush.
        QCOMPARE(m_batchSizes, (QList<int>{50, 50, 20}));
        QCOMPARE(m_queue->length(m_queue->currentKey()), 0);
        const QJsonArray received = m_fx->server.analyticsEvents();
        QCOMPARE(received.size(), 120);
        // The server notes whose session delivered the event beside the event itself.
        const auto asSent = [](QJsonObject json) {
            json.remove(QStringLiteral("received_for_user"));
            return json;
        };
        // First and last event together show that the order of the queue is kept across the
        // batches.
        QCOMPARE(asSent(received.first().toObject()), makeEvent(0).toJson());
        QCOMPARE(asSent(received.last().toObject()), makeEvent(119).toJson());
    }

    void transientFailuresRetryWithBackOffAndKeepEvents_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << 500;
        QTest::newRow("endpoint not ready") << 404;
    }
    void transientFailuresRetryWithBackOffAndKeepEvents() {
        QFETCH(int, status);
        // Three failures are exactly the attempts one flush makes, so they are used up when it
        // ends and the second flush below meets a server that answers normally.
        m_fx->server.failNextWithStatus(kPath, status, 3);
        for (int i = 0; i < 5; ++i)
            m_queue->enqueue(makeEvent(i));
        flushAndWait();
        QCOMPARE(m_requestTimes.size(), 3);
        // 1 × base after the first attempt, 2 × base after the second (coarse timers may fire 5% early).
        const qint64 firstWait = m_requestTimes[1] - m_requestTimes[0];
        const qint64 secondWait = m_requestTimes[2] - m_requestTimes[1];
        // A wait of 100 ms may end after 95 ms and one of 200 ms after 190 ms; the lower limits of
        // 90 and 190 allow for that. There is no upper limit, as a busy machine may take longer.
        QVERIFY2(firstWait >= 90, qPrintable(QString::number(firstWait)));
        QVERIFY2(secondWait >= 190, qPrintable(QString::number(secondWait)));
        QCOMPARE(m_queue->length(m_queue->currentKey()), 5);

        // The next trigger sends them.
        flushAndWait();
        QCOMPARE(m_queue->length(m_queue->currentKey()), 0);
        QCOMPARE(m_fx->server.analyticsEvents().size(), 5);
    }

    void flushWaitingToRetryEndsWithTheService() {
        m_fx->server.failNextWithStatus(kPath, 500, 3);
        for (int i = 0; i < 5; ++i)
            m_queue->enqueue(makeEvent(i));
        // A second service on the same queue, with an hour as its retry base, stays in its waiting
        // state for as long as the test needs. The one from init() is never triggered here.
        auto service = std::make_unique<AnalyticsServiceImpl>(*m_api, *m_queue, m_fx->preferences, m_clock,
                                                              AnalyticsTimings{60s, 1h});
        service->triggerFlush();
        // Reached once the first attempt has failed, so the service is destroyed during the wait
        // and not during a request.
        QTRY_VERIFY(service->isWaitingToRetry());
        QCOMPARE(m_requestTimes.size(), 1);
        // Destroyed an hour before its next attempt: the flush ends at once, with nothing lost or sent.
        service.reset();
        QCOMPARE(m_queue->length(m_queue->currentKey()), 5);
    }

    // A 400 counts as a refusal of the batch itself: the batch is dropped and the next one tried,
    // without the retries that a 500 gets. Three refusals in a row remove events 0 to 149, and the
    // flush then stops with 150 to 199 still queued.
    void threeRefusedBatchesEndTheFlush() {
        // Far more failures than needed, so a fourth request would be refused as well and would
        // show up in the request count.
        m_fx->server.failNextWithStatus(kPath, 400, 100);
        for (int i = 0; i < 200; ++i)
            m_queue->enqueue(makeEvent(i));
        flushAndWait();
        QCOMPARE(m_requestTimes.size(), 3);
        const auto left = m_queue->readAll(m_queue->currentKey());
        QCOMPARE(left.size(), 50);
        QCOMPARE(left.first(), makeEvent(150));
    }

    void reportTriggersFlushAndStampsActiveUser() {
        // A time unlike the one the clock starts with, so the timestamp checked below must come
        // from this clock at the moment of reporting.
        m_clock.setNowMs(1'800'000'000'000);
        m_fx->preferences.setString(QStringLiteral("current_username"), QStringLiteral("demo2026"));
        // Ownership passes to the global instance and m_service becomes null. No flush is
        // triggered by hand after this; the report has to start the upload itself.
        AnalyticsService::setInstance(std::unique_ptr<AnalyticsService>(m_service.release()));
        AnalyticsService::reportEvent(QStringLiteral("feedback_view"));
        QTRY_COMPARE(m_fx->server.analyticsEvents().size(), 1);
        const QJsonObject sent = m_fx->server.analyticsEvents().first().toObject();
        QCOMPARE(sent.value(QStringLiteral("event_name")).toString(), QStringLiteral("feedback_view"));
        QCOMPARE(sent.value(QStringLiteral("timestamp")).toInteger(), 1'800'000'000'000);
        QCOMPARE(sent.value(QStringLiteral("user_id")).toString(), QStringLiteral("demo2026"));
        QCOMPARE(sent.value(QStringLiteral("source")).toString(), QStringLiteral("client"));
        // Has to happen before cleanup(): the real service still refers to the queue, the API and
        // the fixture that are destroyed there.
        AnalyticsService::setInstance(std::make_unique<FallbackAnalyticsService>());
    }

    // Events reported before the real service exists are buffered by the fallback and handed over
    // on installation. They must arrive as they were recorded, with their first timestamps and
    // without a user.
    void fallbackEventsKeepTheirTimestampsAfterInstallation() {
        AnalyticsService::setInstance(std::make_unique<FallbackAnalyticsService>());
        AnalyticsService::reportEvent(QStringLiteral("script_library_view"));
        AnalyticsService::instance().reportEvent(QStringLiteral("feedback_view"), {{QStringLiteral("a"), 1}});
        auto* fallback = qobject_cast<FallbackAnalyticsService*>(&AnalyticsService::instance());
        QVERIFY(fallback);
        const QList<AnalyticsEvent> buffered = fallback->bufferedEvents();
        QCOMPARE(buffered.size(), 2);

        // The user is set and the clock moved on an hour (3'600'000 ms) only after the events were
        // buffered, so stamping them again during the handover would show in the values checked
        // below.
        m_fx->preferences.setString(QStringLiteral("current_username"), QStringLiteral("demo2026"));
        m_clock.setNowMs(buffered.first().timestamp + 3'600'000);
        // The plain pointer keeps the service within reach after its ownership has moved to the
        // global instance.
        AnalyticsServiceImpl* real = m_service.get();
        AnalyticsService::setInstance(std::unique_ptr<AnalyticsService>(m_service.release()));
        QCoro::waitFor(real->ensureInitialized());
        QVERIFY(real->isInitialized());

        QTRY_COMPARE(m_fx->server.analyticsEvents().size(), 2);
        const QJsonArray sent = m_fx->server.analyticsEvents();
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(sent[i].toObject().value(QStringLiteral("timestamp")).toInteger(),
                     buffered[i].timestamp);
            // isNull() is false for a missing key, so the field must be sent as an explicit null.
            QVERIFY(sent[i].toObject().value(QStringLiteral("user_id")).isNull());
        }
        QCOMPARE(sent[1]
                     .toObject()
                     .value(QStringLiteral("parameters"))
                     .toObject()
                     .value(QStringLiteral("a"))
                     .toInt(),
                 1);

        // Replacing the real service disposes of it: no timer, no automatic re-flush.
        AnalyticsService::setInstance(std::make_unique<FallbackAnalyticsService>());
        QVERIFY(!real->isInitialized());
    }

    void twoUsersKeepSeparateQueues() {
        // Alice's events cannot be sent (the server keeps failing) and stay in her queue.
        m_fx->preferences.setString(QStringLiteral("current_username"), QStringLiteral("alice"));
        // One flush uses up these three failures, which leaves the server ready to accept Bob's
        // upload.
        m_fx->server.failNextWithStatus(kPath, 503, 3);
        for (int i = 0; i < 3; ++i)
            m_queue->enqueue(makeEvent(i, QStringLiteral("alice")));
        flushAndWait();
        // currentKey() follows the active user and will point to Bob's queue later, so Alice's key
        // is worked out by name.
        const QString aliceKey = AnalyticsQueueLocalDatasource::keyForUser(QStringLiteral("alice"));
        QCOMPARE(m_queue->length(aliceKey), 3);

        // Bob signs in on the same machine: only his events go up, Alice's wait in her queue.
        m_fx->preferences.setString(QStringLiteral("current_username"), QStringLiteral("bob"));
        m_queue->enqueue(makeEvent(10, QStringLiteral("bob")));
        flushAndWait();
        QCOMPARE(m_fx->server.analyticsEvents().size(), 1);
        QCOMPARE(
            m_fx->server.analyticsEvents().first().toObject().value(QStringLiteral("user_id")).toString(),
            QStringLiteral("bob"));
        QCOMPARE(m_queue->length(aliceKey), 3);
    }

    void flushRemovesOnlyFromTheQueueItStartedWith() {
        m_fx->preferences.setString(QStringLiteral("current_username"), QStringLiteral("alice"));
        for (int i = 0; i < 10; ++i)
            m_queue->enqueue(makeEvent(i, QStringLiteral("alice")));
        // The delay holds the upload open long enough for the user to change before the reply
        // arrives.
        m_fx->server.delayNext(kPath, 300);
        QSignalSpy finished(m_service.get(), &AnalyticsServiceImpl::flushFinished);
        m_service->triggerFlush();
        // The user changes while the batch is on its way.
        m_fx->preferences.setString(QStringLiteral("current_username"), QStringLiteral("bob"));
        m_queue->enqueue(makeEvent(20, QStringLiteral("bob")));
        QVERIFY(finished.wait(10000));
        // Looking up the current key again after the reply would delete Bob's event and leave
        // Alice's ten in place to be sent twice.
        QCOMPARE(m_queue->length(AnalyticsQueueLocalDatasource::keyForUser(QStringLiteral("alice"))), 0);
        QCOMPARE(m_queue->length(AnalyticsQueueLocalDatasource::keyForUser(QStringLiteral("bob"))), 1);
    }

    void triggersDuringAFlushRunOneMoreFlush() {
        // With initialization done beforehand, triggerFlush() starts the flush at once and
        // isFlushing() can be checked right after it.
        QCoro::waitFor(m_service->ensureInitialized());
        m_queue->enqueue(makeEvent(0));
        m_fx->server.delayNext(kPath, 200);
        QSignalSpy finished(m_service.get(), &AnalyticsServiceImpl::flushFinished);
        m_service->triggerFlush();
        QVERIFY(m_service->isFlushing());
        m_service->triggerFlush();
        m_service->triggerFlush();
        // Three triggers give two flushes: the two that arrive during the first are merged into
        // one follow-up. That one finds the queue empty, so the server still has a single event.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
        QVERIFY(!m_service->isFlushing());
        QCOMPARE(m_fx->server.analyticsEvents().size(), 1);
    }

    // Signed out: an upload could only fail for lack of a session (and announce an expired one each
    // time); the events wait in their queue instead.
    void noUploadWithoutASession() {
        QCoro::waitFor(m_fx->tokens.clearTokens());
        int expiredEvents = 0;
        m_fx->bus.on<TokenExpiredEvent>([&](const TokenExpiredEvent&) { ++expiredEvents; });
        for (int i = 0; i < 3; ++i)
            m_queue->enqueue(makeEvent(i));
        // Flushed twice because the expired event would be announced on every attempt. Both
        // flushes must finish without a request.
        flushAndWait();
        flushAndWait();
        QCOMPARE(m_fx->server.requestCount(QStringLiteral("POST"), kPath), 0);
        QCOMPARE(expiredEvents, 0);
        QCOMPARE(m_queue->length(m_queue->currentKey()), 3);

        QCoro::waitFor(m_fx->signIn());
        flushAndWait();
        QCOMPARE(m_fx->server.analyticsEvents().size(), 3);
        QCOMPARE(m_queue->length(m_queue->currentKey()), 0);
    }

    // A full queue drops its oldest event when a new one arrives during an upload; that event may be one
    // of the batch on its way. Removing the sent batch afterwards must not take an unsent event with it.
    void fullQueueDuringUploadLosesNoUnsentEvent() {
        // Fills the queue to its limit, so the next enqueue has to push out the oldest event.
        for (int i = 0; i < AnalyticsQueueLocalDatasource::kMaxEvents; ++i)
            m_queue->enqueue(makeEvent(i));
        m_fx->server.delayNext(kPath, 300);
        QSignalSpy finished(m_service.get(), &AnalyticsServiceImpl::flushFinished);
        m_service->triggerFlush();
        // Waits until the server has counted the first request, so event 0 is certain to be in the
        // batch on its way when the new event pushes it out of the queue.
        QTRY_COMPARE(m_fx->server.requestCount(QStringLiteral("POST"), kPath), 1);
        // The queue now starts at event 1 while events 0 to 49 are being sent. Taking 50 from the
        // head afterwards would remove 1 to 50, and event 50 would be lost without ever being
        // sent.
        m_queue->enqueue(makeEvent(AnalyticsQueueLocalDatasource::kMaxEvents));
        QVERIFY(finished.wait(20000));

        // Timestamps are unique per event, so they serve as its identity. The set merges repeats,
        // which makes this a check for lost events.
        QSet<qint64> received;
        for (const QJsonValue& event : m_fx->server.analyticsEvents())
            received.insert(event.toObject().value(QStringLiteral("timestamp")).toInteger());
        for (int i = 0; i <= AnalyticsQueueLocalDatasource::kMaxEvents; ++i)
            QVERIFY2(received.contains(makeEvent(i).timestamp), qPrintable(QString::number(i)));
        QCOMPARE(received.size(), AnalyticsQueueLocalDatasource::kMaxEvents + 1);
        QCOMPARE(m_queue->length(m_queue->currentKey()), 0);
    }

private:
    void flushAndWait() {
        // The spy must be connected before the trigger, or a flush that finishes at once would go
        // unnoticed and the wait would run into its timeout.
        QSignalSpy finished(m_service.get(), &AnalyticsServiceImpl::flushFinished);
        m_service->triggerFlush();
        // A flush with nothing to send may finish before triggerFlush() returns.
        if (finished.isEmpty())
            QVERIFY(finished.wait(20000));
    }

    std::unique_ptr<test::ServerFixture> m_fx;
    // init() does not set it back, so a time set by one test is still in force in the next.
    ManualClock m_clock{1'700'000'000'000};
    std::unique_ptr<AnalyticsQueueLocalDatasource> m_queue;
    std::unique_ptr<AnalyticsApiService> m_api;
    std::unique_ptr<AnalyticsServiceImpl> m_service;
    QList<int> m_batchSizes;
    // Milliseconds since init(), one entry per upload request; the tests use the differences
    // between them.
    QList<qint64> m_requestTimes;
    QElapsedTimer m_clockStart;
    int m_seen = 0;
};

QTEST_GUILESS_MAIN(tst_AnalyticsFlush)
#include "tst_analytics_flush.moc"
