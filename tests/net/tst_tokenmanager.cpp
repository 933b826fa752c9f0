/*
 * Runs TokenManager over a fresh MemorySecureDataService in each test and checks how it stores,
 * judges and clears a session's tokens. Tests that depend on the time also hand it a ManualClock
 * standing at a fixed instant, so their results do not vary with the day they run. Calls to the
 * manager return coroutine tasks, and QCoro::waitFor runs each to its end before the next step.
 */
#include "net/TokenManager.h"

#include <QTest>

using namespace tarnwick;

class TestTokenManager : public QObject {
    Q_OBJECT
private slots:
    void expiryMargin_data() {
        QTest::addColumn<int>("secondsAhead");
        QTest::addColumn<bool>("expired");
        // The first two rows sit on either side of a 300 s margin: a token with 299 s left already
        // counts as expired, one with 301 s left does not.
        QTest::newRow("299 s ahead") << 299 << true;
        QTest::newRow("301 s ahead") << 301 << false;
        QTest::newRow("in the past") << -10 << true;
    }
    void expiryMargin() {
        QFETCH(int, secondsAhead);
        QFETCH(bool, expired);
        MemorySecureDataService storage;
        ManualClock clock(1'700'000'000'000);
        TokenManager tokens(storage, clock);
        // The expiry is reckoned from the same clock the manager reads. Qt::ISODate drops
        // milliseconds, which costs nothing here because the clock stands on a whole second.
        const QString expiry = clock.now().toUTC().addSecs(secondsAhead).toString(Qt::ISODate);
        QVERIFY(QCoro::waitFor(tokens.saveTokens("a", expiry, "r")).isSuccess());
        QCOMPARE(QCoro::waitFor(tokens.isTokenExpired()), expired);
        QCOMPARE(QCoro::waitFor(tokens.hasValidToken()), !expired);
    }

    void missingOrGarbledExpiryCountsAsExpired() {
        MemorySecureDataService storage;
        TokenManager tokens(storage);
        QVERIFY(QCoro::waitFor(tokens.isTokenExpired()));
        QCoro::waitFor(storage.write("access_token", "a"));
        // Written past the manager, straight into the store, so both key names must match the ones
        // it reads; otherwise this only repeats the missing case above.
        QCoro::waitFor(storage.write("token_expires_at", "not a date"));
        QVERIFY(QCoro::waitFor(tokens.isTokenExpired()));
        QVERIFY(!QCoro::waitFor(tokens.hasValidToken()));
    }

    void defaultExpiryIsTwoHoursAhead() {
        MemorySecureDataService storage;
        ManualClock clock(1'700'000'000'000);
        TokenManager tokens(storage, clock);
        QCoro::waitFor(tokens.saveTokens("a", std::nullopt, "r"));
        const auto stored = QCoro::waitFor(tokens.getTokenExpiresAt()).value();
        QVERIFY(stored);
        QVERIFY(!stored->endsWith('Z'));
        // Without a zone suffix, fromString reads the text as local time. The instant must still
        // be 7200 s after the clock, that is 1700007200000 ms.
        QCOMPARE(QDateTime::fromString(*stored, Qt::ISODateWithMs).toMSecsSinceEpoch(),
                 clock.nowMs() + 7200 * 1000);
    }

    void updateKeepsRefreshTokenAndClearRemovesAll() {
        MemorySecureDataService storage;
        TokenManager tokens(storage);
        QCoro::waitFor(tokens.saveTokens("a", std::nullopt, "r"));
        QCoro::waitFor(tokens.updateAccessToken("b", std::nullopt));
        // updateAccessToken was given no refresh token, so the one from saveTokens must survive
        // it.
        QCOMPARE(*QCoro::waitFor(tokens.getRefreshToken()).value(), QStringLiteral("r"));
        QCOMPARE(*QCoro::waitFor(tokens.getAccessToken()).value(), QStringLiteral("b"));
        QVERIFY(QCoro::waitFor(tokens.clearTokens()).isSuccess());
        QVERIFY(storage.values().isEmpty());
    }

    void storageErrorReachesCaller() {
        MemorySecureDataService storage;
        storage.setFailing(true);
        TokenManager tokens(storage);
        QVERIFY(QCoro::waitFor(tokens.saveTokens("a", std::nullopt, "r")).isFailure());
        // An unreadable store has to come back as a failure, not as a missing token.
        QVERIFY(QCoro::waitFor(tokens.getAccessToken()).isFailure());
    }
};

QTEST_GUILESS_MAIN(TestTokenManager)
#include "tst_tokenmanager.moc"
