/*
 * Checks the single record of the running assistant: who may claim it, how its duration grows, and
 * how it appears as tray text and JSON. The first mark takes the record, later ones are refused
 * until a stop empties it, and each real change emits one signal. The tests choose the tick length
 * to hold the duration still or to speed it up.
 */
#include "control/ScriptRunning.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;
using namespace std::chrono_literals;

class TestScriptRunning : public QObject {
    Q_OBJECT
private slots:
    void tracksOnlyTheFirstAssistantAndAnyStopClearsIt() {
        // With a tick of one hour, the signals counted below come only from marking and stopping.
        ScriptRunning running(RunningTimings{.tick = 1h});
        QSignalSpy changed(&running, &ScriptRunning::changed);
        QVERIFY(running.markAsRunning("a1", "钓鱼助手"));
        QVERIFY(!running.markAsRunning("a2", "采集助手"));
        QCOMPARE(running.state()->scriptId, QStringLiteral("a1"));
        // The refused second mark emitted nothing.
        QCOMPARE(changed.count(), 1);

        // Takes no id, so a stop clears the record whichever assistant holds it.
        running.stopScript();
        QVERIFY(!running.state());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(ScriptRunning::trayTooltip(running.state()), QStringLiteral("星梭工坊 - 点击打开客户端"));
        QVERIFY(running.markAsRunning("a2", "采集助手"));
    }

    void tickCountsWholeSecondsAndStopsWithTheRecord() {
        // A tick adds one second however long it really takes, so three seconds are reached after
        // about 15 ms.
        ScriptRunning running(RunningTimings{.tick = 5ms});
        QSignalSpy changed(&running, &ScriptRunning::changed);
        running.markAsRunning("a1", "钓鱼助手");
        QTRY_VERIFY(running.state()->duration >= 3s);
        // Marking emits once and each tick once more, so a duration of 3 goes with 4 signals.
        QCOMPARE(running.state()->duration.count(), changed.count() - 1);
        running.stopScript();
        QVERIFY(running.markAsRunning("a2", "采集助手"));
        // The new record starts at zero and does not inherit the old count.
        QCOMPARE(running.state()->duration, 0s);
    }

    void trayText_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("钓鱼助手 - 运行中 00:00:00");
        // 3725 is 1 hour (3600), 2 minutes (120) and 5 seconds.
        QTest::newRow("3725 ticks") << qint64(3725) << QStringLiteral("钓鱼助手 - 运行中 01:02:05");
        // Hours do not wrap into days at 24, and the field grows past two digits.
        QTest::newRow("100 hours") << qint64(100 * 3600 + 59)
                                   << QStringLiteral("钓鱼助手 - 运行中 100:00:59");
    }
    void trayText() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        RunningAssistState state{
            .scriptId = "a1", .scriptName = "钓鱼助手", .duration = std::chrono::seconds(seconds)};
        QCOMPARE(ScriptRunning::trayTooltip(state), text);
    }

    void jsonFormCarriesDurationInMicroseconds() {
        RunningAssistState state{.scriptId = "a1", .scriptName = "钓鱼助手", .duration = 2s};
        const QJsonObject json = state.toJson();
        // 2 s become 2'000'000 microseconds, read as a double because that is how JSON numbers are
        // exposed.
        QCOMPARE(json.value("duration").toDouble(), 2'000'000.0);
        // The icon, the empty overlay position and the running flag are not set above, so these
        // are the defaults of the state.
        QCOMPARE(json.value("iconPath").toString(), QStringLiteral("assets/images/logo.png"));
        QVERIFY(json.value("overlayPosition").isNull());
        QCOMPARE(json.value("isRunning").toBool(), true);
    }
};

QTEST_GUILESS_MAIN(TestScriptRunning)
#include "tst_scriptrunning.moc"
