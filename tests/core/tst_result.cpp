#include "core/Result.h"

#include <QTest>

using namespace tarnwick;

class TestResult : public QObject {
    Q_OBJECT
private slots:
    void successWithoutDataIsSuccess() {
        const VoidResult r = VoidResult::success();
        QVERIFY(r.isSuccess());
        QVERIFY(!r.failure());
        QCOMPARE(r.fold([](const Failure&) { return 1; }, [] { return 2; }), 2);
    }

    void successWithAbsentData() {
        const Result<std::optional<QString>> r = std::optional<QString>();
        QVERIFY(r.isSuccess());
        QVERIFY(!r.value().has_value());
    }

    void failureFoldsToFailureHandler() {
        const Result<int> r = NetworkFailure(QStringLiteral("网络连接失败"));
        QVERIFY(r.isFailure());
        QCOMPARE(r.fold([](const Failure& f) { return f.message(); }, [](const auto&) { return QString(); }),
                 QStringLiteral("网络连接失败"));
    }

    void failureEquality_data() {
        QTest::addColumn<int>("kindB");
        QTest::addColumn<QString>("messageB");
        QTest::addColumn<int>("codeB");
        QTest::addColumn<bool>("equal");
        const int server = int(FailureKind::Server);
        QTest::newRow("same kind, message, code") << server << "x" << 1 << true;
        QTest::newRow("different kind") << int(FailureKind::Network) << "x" << 1 << false;
        QTest::newRow("different code") << server << "x" << 2 << false;
        QTest::newRow("code vs none") << server << "x" << -1 << false;
        QTest::newRow("different message") << server << "xx" << 1 << false;
    }
    void failureEquality() {
        QFETCH(int, kindB);
        QFETCH(QString, messageB);
        QFETCH(int, codeB);
        QFETCH(bool, equal);
        const Failure a = ServerFailure(QStringLiteral("x"), 1);
        const Failure b(FailureKind(kindB), messageB, codeB < 0 ? std::nullopt : std::optional<int>(codeB));
        QCOMPARE(a == b, equal);
        if (equal)
            QCOMPARE(qHash(a), qHash(b));
    }
};

QTEST_GUILESS_MAIN(TestResult)
#include "tst_result.moc"
