/*
 * Drives an assistant from download through launch and link connection to deletion, and through
 * the refusals and fallbacks on the way. Each test gets a fresh server, link, launcher and process
 * records from init, and cleanup stops what still runs before releasing them. Tests wait on the
 * use cases' coroutines, then check the result together with its traces: the process record, the
 * package file, the request counts and the analytics events. Failures are provoked by telling the
 * server to answer a coming request with an error code.
 */
#include "LifecycleFixture.h"
#include "lifecycle/AssistantControlRepositoryImpl.h"
#include "lifecycle/DeleteAssistantUseCase.h"
#include "lifecycle/ProcessMonitor.h"
#include "lifecycle/StartAssistantUseCase.h"
#include "link/AssistantWSServer.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kDemo = QStringLiteral("demo-assistant");

// Port 0 lets the system choose. The probe closes when it goes out of scope, which frees the
// number for the link server.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

ScriptModel demoScript(bool forceOffline = false) {
    ScriptModel s;
    s.id = kDemo;
    s.name = QStringLiteral("星梭示例助手");
    s.isForceOffline = forceOffline;
    return s;
}

} // namespace

// The whole path of an assistant through the client: the real reference server, the real downloader,
// the real demo assistant process and the real local link.
class TestLifecycleE2e : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // The recorder goes in before the fixture, so events from the setup reach it and those of
        // the previous test are gone.
        RecordingAnalytics::install();
        f = std::make_unique<LifecycleFixture>();
        QString error;
        QVERIFY2(f->start(&error), qPrintable(error));
        QCoro::waitFor(f->signIn());
        // The link gets its port but is not started here; the tests check that it is still down
        // before a launch.
        link = std::make_unique<AssistantWSServer>(Clock::system(), LinkTimings{}, freePort());
        launcher = std::make_unique<ScriptLauncher>(link.get(), [] { return QStringLiteral("device-e2e"); });
        processes = std::make_shared<AssistantControlRepositoryImpl>(*launcher);
    }

    // Stops an assistant that a test left running, then the link, then releases the objects from
    // user to used: processes refers to the launcher, and the launcher was given the link's raw
    // pointer.
    void cleanup() {
        if (const auto p = processes->getProcess(kDemo))
            processes->stop(kDemo);
        QCoro::waitFor(link->stop());
        processes.reset();
        launcher.reset();
        link.reset();
        f.reset();
    }

    // Built anew for each start but on the same process records and repository, which is how a
    // second start can see the first.
    StartAssistantUseCase startUseCase() {
        return StartAssistantUseCase(processes, link.get(), f->repository,
                                     CheckAndUpdateScriptUseCase(f->repository));
    }

    void downloadLaunchConnectDelete() {
        QSignalSpy connected(link.get(), &AssistantWSServer::newConnectionStream);
        QVERIFY(!link->isRunning());
        const auto launched = QCoro::waitFor(startUseCase().execute(demoScript(), {}, {}, {}));
        QVERIFY2(launched.isSuccess(),
                 qPrintable(launched.isFailure() ? launched.failure()->message() : QString()));
        QVERIFY(link->isRunning()); // brought up for the launch, so the assistant got KIVO_WS_URL
        // Success of the launch does not mean the assistant has connected yet. The wait keeps the
        // event loop running, so the link can accept the connection meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(connected.size() >= 1, 20000);
        QCOMPARE(connected.first().first().toString(), kDemo);
        const LaunchedProcess process = launched.value();
        // The start time goes with the pid because the system may give the number of a finished
        // process to another one.
        QVERIFY(ProcessMonitor::instance().isAlive(process.pid, process.startTime));
        // Read now because the deletion removes the stored path, as checked below.
        const QString package = *f->local.getScriptPath(kDemo);

        DeleteTimings timings;
        timings.exitWaitMs = 1500;
        DeleteAssistantUseCase remove(processes, link.get(), f->repository, timings);
        const auto deleted = QCoro::waitFor(remove.execute(kDemo, AssistantActivity::running));
        QVERIFY2(deleted.isSuccess(),
                 qPrintable(deleted.isFailure() ? deleted.failure()->message() : QString()));
        // Stopped over the link (STOP with reason DELETE), not killed: the assistant exits by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessMonitor::instance().isAlive(process.pid, process.startTime), 10000);
        QVERIFY(!processes->getProcess(kDemo));
        QVERIFY(!QFile::exists(package));
        QVERIFY(!f->local.getScriptPath(kDemo));
        const auto events = RecordingAnalytics::named(QStringLiteral("script_offline_deleted"));
        QCOMPARE(events.size(), 1);
        QVERIFY(events.first().parameters.value(QStringLiteral("was_running")).toBool());
        // The duration includes the exit wait of 1500 ms. Firing 5% early makes that 1425 ms,
        // still above the bound of 1400.
        QVERIFY(events.first().parameters.value(QStringLiteral("delete_duration_ms")).toLongLong() >=
                1400); // coarse timers may fire up to 5% early
    }

    void forcedDelistedStartsNothing() {
        // Clears the counts so that the check for zero downloads covers this start alone.
        f->server.resetRequestCounts();
        const auto result = QCoro::waitFor(startUseCase().execute(demoScript(true), {}, {}, {}));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure()->kind(), FailureKind::Permission);
        QCOMPARE(result.failure()->code(), std::optional<int>(4003));
        QCOMPARE(result.failure()->message(), QStringLiteral("该辅助已被强制下架，无法启动"));
        QVERIFY(!link->isRunning());
        // No request on the download route shows that the refusal comes before a package is asked
        // for.
        QCOMPARE(f->server.requestCount(QStringLiteral("GET"),
                                        QStringLiteral("/api/v1/assistants/demo-assistant/download")),
                 0);
        QVERIFY(!processes->getProcess(kDemo));
    }

    void failedCheckWithoutPackageLaunchesNothing() {
        // Nothing has been installed in this test, so there is no package to fall back on and the
        // failed check becomes the result.
        f->server.failNextWithCode(QStringLiteral("/api/v1/assistants/demo-assistant/download"), 9001);
        const auto result = QCoro::waitFor(startUseCase().execute(demoScript(), {}, {}, {}));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure()->kind(), FailureKind::VersionCheck);
        QVERIFY(!processes->getProcess(kDemo));
    }

    void failedCheckFallsBackToInstalledPackage() {
        // Installs the package without launching it, so the failed check that follows has
        // something to fall back on.
        QVERIFY(QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {})).isSuccess());
        f->server.failNextWithCode(QStringLiteral("/api/v1/assistants/demo-assistant/download"), 9001);
        // Drops the events of the installation, so the count of one below belongs to the start.
        RecordingAnalytics::events.clear();
        const auto result = QCoro::waitFor(startUseCase().execute(demoScript(), {}, {}, {}));
        QVERIFY(result.isSuccess());
        QVERIFY(processes->getProcess(kDemo));
        const auto events = RecordingAnalytics::named(QStringLiteral("script_version_check_fail"));
        QCOMPARE(events.size(), 1);
        // The server's own code reaches the event, although the start as a whole succeeds.
        QCOMPARE(events.first().parameters.value(QStringLiteral("error_code")).toInt(), 9001);
        // A second start while the record exists is refused.
        const auto again = QCoro::waitFor(startUseCase().execute(demoScript(), {}, {}, {}));
        QVERIFY(again.isFailure());
        QCOMPARE(again.failure()->message(), QStringLiteral("辅助已在运行中，请先停止后再启动"));
    }

    void deleteAnswersWithinItsLimit() {
        QVERIFY(QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {})).isSuccess());
        const QString package = *f->local.getScriptPath(kDemo);
        DeleteTimings timings;
        // The overall limit of 50 ms runs out long before the exit wait of 1000 ms, so the answer
        // has to be the timeout.
        timings.overallLimitMs = 50;
        timings.exitWaitMs = 1000;
        DeleteAssistantUseCase remove(processes, link.get(), f->repository, timings);
        const auto result = QCoro::waitFor(remove.execute(kDemo, AssistantActivity::running));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure()->message(), QStringLiteral("删除操作超时，请稍后重试"));
        // The steps were not cancelled: the package is still retired afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(package), 10000);
    }

private:
    // Declared so that automatic destruction also runs from processes back to the fixture, should
    // cleanup not have reset them.
    std::unique_ptr<LifecycleFixture> f;
    std::unique_ptr<AssistantWSServer> link;
    std::unique_ptr<ScriptLauncher> launcher;
    std::shared_ptr<AssistantControlRepositoryImpl> processes;
};

// Supplies a main with a QCoreApplication, so the event loop works without a display.
QTEST_GUILESS_MAIN(TestLifecycleE2e)
#include "tst_lifecycle_e2e.moc"
