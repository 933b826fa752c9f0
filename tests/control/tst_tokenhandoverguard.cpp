#include "control/TokenHandOverGuard.h"

#include <QTest>

using namespace tarnwick;
using Source = TokenHandOverGuard::Source;

Q_DECLARE_METATYPE(TokenHandOverGuard::Source)

class TestTokenHandOverGuard : public QObject {
    Q_OBJECT
private slots:
    void sourceOfTheToken_data() {
        QTest::addColumn<bool>("preIssued");
        QTest::addColumn<bool>("forceRefresh");
        QTest::addColumn<Source>("expected");
        QTest::addColumn<Source>("next");
        QTest::newRow("nothing marked: new token") << false << false << Source::Fresh << Source::Fresh;
        QTest::newRow("start issued one: reuse it") << true << false << Source::PreIssued << Source::Fresh;
        // The forced one is issued and stored first; the next hand-over may then reuse the stored token.
        QTest::newRow("failed clean-up wins over reuse")
            << true << true << Source::ForcedRefresh << Source::PreIssued;
        QTest::newRow("failed clean-up") << false << true << Source::ForcedRefresh << Source::Fresh;
    }
    void sourceOfTheToken() {
        QFETCH(bool, preIssued);
        QFETCH(bool, forceRefresh);
        QFETCH(Source, expected);
        QFETCH(Source, next);
        TokenHandOverGuard guard;
        if (preIssued)
            guard.markPreIssued("a1");
        if (forceRefresh)
            guard.markForceRefresh("a1");
        Source source{};
        QVERIFY(guard.tryBegin("a1", 0, &source));
        QCOMPARE(source, expected);
        QVERIFY(!guard.needsForceRefresh("a1"));
        guard.finish("a1", true, 0, 30'000);
        // Each hand-over consumes one mark.
        QVERIFY(guard.tryBegin("a1", 0, &source));
        QCOMPARE(source, next);
    }

    void oneHandOverAtATimePerAssistant() {
        TokenHandOverGuard guard;
        Source source{};
        QVERIFY(guard.tryBegin("a1", 0, &source));
        QVERIFY(!guard.tryBegin("a1", 0, &source));
        QVERIFY(guard.tryBegin("a2", 0, &source));
        guard.finish("a1", true, 0, 30'000);
        QVERIFY(guard.tryBegin("a1", 0, &source));
    }

    void failureBacksOffThirtySeconds() {
        TokenHandOverGuard guard;
        Source source{};
        QVERIFY(guard.tryBegin("a1", 1000, &source));
        guard.finish("a1", false, 1000, 30'000);
        QVERIFY(!guard.tryBegin("a1", 1000, &source));
        QVERIFY(!guard.tryBegin("a1", 30'999, &source));
        QVERIFY(guard.tryBegin("a1", 31'000, &source));
        guard.finish("a1", true, 31'000, 30'000);
        QVERIFY(guard.tryBegin("a1", 31'001, &source));
    }

    void resetForgetsRunBookkeepingButKeepsForceMarks() {
        TokenHandOverGuard guard;
        Source source{};
        guard.markPreIssued("a1");
        guard.markForceRefresh("a2");
        QVERIFY(guard.tryBegin("a3", 0, &source));
        guard.reset();
        QVERIFY(!guard.isPreIssued("a1"));
        QVERIFY(!guard.isInFlight("a3"));
        QVERIFY(guard.needsForceRefresh("a2"));
    }
};

QTEST_GUILESS_MAIN(TestTokenHandOverGuard)
#include "tst_tokenhandoverguard.moc"
