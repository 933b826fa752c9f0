/*
 * Runs the assistant control provider against real child processes, a local WebSocket link server
 * and the fixture's test server. A test publishes a small shell script as the demo package, starts
 * it through the provider, then polls until the expected status, toast or report turns up. Status
 * comes from the provider, while reports and process ids are collected straight from the link
 * server's report signal, so both ends can be compared. The setup before each test builds the
 * objects from the bottom up, and the teardown ends the provider, the link and the processes
 * before it releases the rest.
 */
#include "lifecycle/LifecycleFixture.h"

#include "accounts/AuthApiService.h"
#include "accounts/SdkTokenIssuanceService.h"
#include "accounts/SdkTokenStore.h"
#include "catalogue/MyScript.h"
#include "control/AssistantControlProvider.h"
#include "control/ControlStatusSource.h"
#include "control/LifecycleControlServices.h"
#include "control/WSServerLink.h"
#include "lifecycle/AssistantControlRepositoryImpl.h"
#include "lifecycle/ProcessMonitor.h"
#include "lifecycle/ScriptLauncher.h"
#include "link/AssistantWSServer.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebSocket>
#include <csignal>
#include <sys/types.h>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

const QString kDemo = QStringLiteral("demo-assistant");
// Twice the 15 s startup limit in e2eTimings, so a start that gets no report ends through the
// provider's own timeout before a polling check gives up.
constexpr int kLongWaitMs = 30'000;

// Port 0 lets the system pick an unused port. The probe closes when the function returns, which
// frees the number for the link server that init builds with it.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Sets three limits and leaves the other timings at their defaults.
// noRunningReportInTimeGivesIdle1002 takes a copy and shortens the startup limit further.
ControlTimings e2eTimings() {
    ControlTimings t;
    t.startup = 15s;
    t.stop = 1s;
    t.exitRecheck = 200ms;
    return t;
}

// Stands in for the user: a delete is confirmed and a failed update is closed at once, so no
// coroutine waits for input. Toasts and failure dialogs are recorded in order for the tests to
// inspect.
class ScreenPresenter final : public ControlPresenter {
public:
    QStringList toasts;
    QList<UpdateFailureDialogRequest> failureDialogs;
    void showToast(ToastKind, QString text) override { toasts.append(text); }
    QCoro::Task<bool> confirmDelete(QString, QString) override { co_return true; }
    QCoro::Task<UpdateFailureChoice> showUpdateFailure(UpdateFailureDialogRequest request) override {
        failureDialogs.append(request);
        co_return UpdateFailureChoice::Close;
    }
};

} // namespace

// Assistant control end to end: the reference server, the real package stack, the real link server and
// real demo assistant processes (misbehaving through a small wrapper package where a test needs it).
class TestControlE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<LifecycleFixture> f;
    // These objects are handed references or plain pointers to ones built earlier in init, so
    // cleanup resets them by hand in an order that ends users before what they use.
    std::unique_ptr<AuthApiService> authApi;
    std::unique_ptr<SdkTokenStore> sdkStore;
    std::unique_ptr<SdkTokenIssuanceService> issuance;
    std::unique_ptr<AssistantWSServer> server;
    std::unique_ptr<ScriptLauncher> launcher;
    std::shared_ptr<AssistantControlRepositoryImpl> processes;
    std::unique_ptr<LifecycleControlServices> services;
    std::unique_ptr<WSServerLink> link;
    std::unique_ptr<AssistantControlProvider> control;
    std::unique_ptr<ControlStatusSource> statusSource;
    std::unique_ptr<MyScript> myScripts;
    std::unique_ptr<QSignalSpy> reports;
    // Given to the provider only; the link server runs on the system clock. It starts at the real
    // time, and no test here moves it forward.
    std::unique_ptr<ManualClock> clock;
    ScreenPresenter presenter;
    // Ids taken from incoming reports, so a process that never reports, such as mute.sh, is not in
    // the set.
    QSet<qint64> assistantPids;

    // Serves a package that runs the demo assistant with extra arguments. It gives up reconnecting soon
    // after the link is gone, so no assistant outlives a test run.
    void publishDemoWith(const QString& arguments) {
        const QString path = f->dir.filePath(QStringLiteral("demo-wrapper.sh"));
        QFile wrapper(path);
        QVERIFY(wrapper.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // exec replaces the shell, so the assistant keeps the process id that was launched. The
        // extra arguments stand unquoted and split into separate options, as in "--no-token
        // --error-code=2013", while the quoted "$@" passes on what the launcher adds.
        wrapper.write(
            QStringLiteral("#!/bin/sh\nexec \"%1\" --max-reconnect-attempts=3 --reconnect-ms=200 %2 \"$@\"\n")
                .arg(QStringLiteral(TARNWICK_DEMO_ASSISTANT), arguments)
                .toUtf8());
        // Closing flushes the buffered text, so the complete script is on disk before
        // publishVersion is given its path.
        wrapper.close();
        QVERIFY(f->server.publishVersion(kDemo, QStringLiteral("9.0.1"), -1, path));
    }

    // Dereferences without a check because init has already verified that the list holds the demo.
    // It is looked up again on each call, so a start gets the entry as it is at that moment.
    ScriptModel demo() const { return *myScripts->findScriptById(kDemo); }
    // A missing entry reads as idle here. Tests that must tell a removed entry from an idle one
    // call control->statusOf directly.
    AssistantControlStatus status() const { return control->statusOf(kDemo).value_or(IdleStatus{}); }

    // Filters everything the spy has recorded since init and keeps the order of arrival, so
    // first() and last() on the result are the earliest and latest report of that state.
    QList<StatusReportMessage> reportsOf(PurpleState state) const {
        QList<StatusReportMessage> found;
        for (const auto& args : *reports) {
            const auto report = args.first().value<StatusReportMessage>();
            if (report.state == state)
                found.append(report);
        }
        return found;
    }

    // For packages that do reach RUNNING. A failed check leaves only this helper, and the calling
    // test then carries on with its next line.
    void startAndWaitUntilRunning() {
        QVERIFY(QCoro::waitFor(control->start(demo())));
        QTRY_VERIFY_WITH_TIMEOUT(holds<RunningStatus>(status()), kLongWaitMs);
    }

private slots:
    void initTestCase() {
        // QSignalSpy keeps signal arguments as QVariant, and reportsOf reads the message back out
        // of one.
        qRegisterMetaType<StatusReportMessage>();
        RecordingAnalytics::install();
    }

    void init() {
        // The recorded events are static and outlive a test; without this, a count such as the
        // single silent exit would include events of earlier tests.
        RecordingAnalytics::events.clear();
        f = std::make_unique<LifecycleFixture>();
        QString error;
        QVERIFY2(f->start(&error), qPrintable(error));
        // Signing in comes before the rest because the tests work with a session:
        // sessionExpiredSignsTheUserOut checks that the access token disappears.
        QCoro::waitFor(f->signIn());
        authApi = std::make_unique<AuthApiService>(*f->client);
        sdkStore = std::make_unique<SdkTokenStore>(f->storage);
        issuance = std::make_unique<SdkTokenIssuanceService>(*authApi, *sdkStore);
        server = std::make_unique<AssistantWSServer>(Clock::system(), LinkTimings{}, freePort());
        launcher =
            std::make_unique<ScriptLauncher>(server.get(), [] { return QStringLiteral("device-e2e"); });
        processes = std::make_shared<AssistantControlRepositoryImpl>(*launcher);
        DeleteTimings deleteTimings;
        deleteTimings.stoppingWaitMs = 500;
        deleteTimings.exitWaitMs = 1000;
        services = std::make_unique<LifecycleControlServices>(
            *issuance, processes, server.get(), f->repository, ProcessMonitor::instance(), deleteTimings);
        link = std::make_unique<WSServerLink>(*server);
        clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
        control = std::make_unique<AssistantControlProvider>(*link, *services, *sdkStore, f->tokens, f->bus,
                                                             *clock, e2eTimings());
        control->setPresenter(&presenter);
        statusSource = std::make_unique<ControlStatusSource>(*control);
        myScripts = std::make_unique<MyScript>(
            f->repository, [] { return QStringLiteral("signed-in"); }, statusSource.get());
        // Set afterwards because the dependencies form a ring: the list needs the status source,
        // which needs the provider, which needs these services.
        services->setUserList(myScripts.get());
        // Loading must finish before a test runs, since demo() relies on the entry being in the
        // list.
        QCoro::waitFor(myScripts->loadData());
        QVERIFY(myScripts->findScriptById(kDemo));
        // Created before any start, so the first report of a test is recorded too.
        reports = std::make_unique<QSignalSpy>(server.get(), &AssistantWSServer::statusReportStream);
        connect(server.get(), &AssistantWSServer::statusReportStream, this,
                [this](const StatusReportMessage& r) {
                    // The process id is optional in a report; those without one add nothing.
                    if (r.processId)
                        assistantPids.insert(*r.processId);
                });
        // The presenter is a plain member shared by all tests, so its records are emptied by hand.
        presenter.toasts.clear();
        presenter.failureDialogs.clear();
    }

    void cleanup() {
        // The provider goes first, so it no longer reacts to connections that drop when the server
        // stops or to the processes killed below.
        control.reset();
        QCoro::waitFor(server->stop());
        // Every assistant this test started is ended by its own id.
        for (const qint64 pid : std::as_const(assistantPids))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        // The set outlives the test, and the system may give an old id to an unrelated process,
        // which the next cleanup would then kill.
        assistantPids.clear();
        reports.reset();
        myScripts.reset();
        statusSource.reset();
        link.reset();
        // The services share ownership of the process repository. Releasing them first lets the
        // next reset destroy it while the launcher it refers to still exists.
        services.reset();
        processes.reset();
        launcher.reset();
        server.reset();
        issuance.reset();
        sdkStore.reset();
        authApi.reset();
        f.reset();
        clock.reset();
    }

    void startUpdatesStartsAndHandsOverTheTokenIssuedByStart() {
        publishDemoWith(QString());
        QList<AssistantControlStatus> seen;
        // Takes a snapshot at every change, because the updating phase can pass between two polls.
        connect(control.get(), &AssistantControlProvider::changed, this, [&] { seen.append(status()); });
        // A second start while the first runs is refused: only one process is launched.
        auto first = control->start(demo());
        // A QCoro task runs up to its first suspension as soon as it is called, so the first start
        // is already under way when this one asks.
        QCOMPARE(QCoro::waitFor(control->start(demo())), false);
        QVERIFY(QCoro::waitFor(std::move(first)));
        QTRY_VERIFY_WITH_TIMEOUT(holds<RunningStatus>(status()), kLongWaitMs);

        // Positions in the recorded list, with -1 for not seen. For Starting, Updating, Updating
        // with progress, Starting, Running they become 1 and 3; the Starting at 0 is passed over
        // because no update came before it.
        int firstUpdating = -1, firstStartingAfterUpdate = -1;
        bool sawProgress = false;
        for (int i = 0; i < seen.size(); ++i) {
            if (holds<UpdatingStatus>(seen[i])) {
                if (firstUpdating < 0)
                    firstUpdating = i;
                // One update with a progress value is enough, since an early one may have none
                // yet.
                sawProgress = sawProgress || std::get<UpdatingStatus>(seen[i]).progress.has_value();
            } else if (firstUpdating >= 0 && firstStartingAfterUpdate < 0 && holds<StartingStatus>(seen[i])) {
                firstStartingAfterUpdate = i;
            }
        }
        QVERIFY(firstUpdating >= 0);
        QVERIFY(sawProgress);
        QVERIFY(firstStartingAfterUpdate > firstUpdating);
        // A single download also shows that the refused start did not begin an update of its own.
        QCOMPARE(f->server.requestCount("GET", "/api/v1/assistants/demo-assistant/download"), 1);

        // The assistant asked for its token (2001) and got the one start issued: one issuance in all,
        // and the assistant then reports RUNNING without asking again.
        QTRY_VERIFY_WITH_TIMEOUT(reportsOf(PurpleState::Running).size() >= 2, kLongWaitMs);
        QCOMPARE(reportsOf(PurpleState::Running).first().validateErrorCode, std::optional<int>(2001));
        QVERIFY(!reportsOf(PurpleState::Running).last().validateErrorCode);
        QCOMPARE(f->server.requestCount("POST", "/api/v1/auth/sdk-token"), 1);
        // The running status must carry the id of the launched process, which holds because the
        // wrapper uses exec.
        QCOMPARE(std::get<RunningStatus>(status()).pid, processes->getProcess(kDemo)->pid);
    }

    void noRunningReportInTimeGivesIdle1002() {
        // A package that never connects to the link.
        const QString path = f->dir.filePath(QStringLiteral("mute.sh"));
        QFile mute(path);
        QVERIFY(mute.open(QIODevice::WriteOnly));
        // Exits at once and sends nothing, so only the startup limit can end the start.
        mute.write("#!/bin/sh\nexit 0\n");
        mute.close();
        QVERIFY(f->server.publishVersion(kDemo, QStringLiteral("9.9.9"), -1, path));
        ControlTimings quick = e2eTimings();
        quick.startup = 1500ms;
        // A second provider on the same link and services, differing only in its timings. It keeps
        // its own state, so the status is read from it and not from the member provider.
        AssistantControlProvider quickControl(*link, *services, *sdkStore, f->tokens, f->bus, *clock, quick);
        const auto quickStatus = [&] { return quickControl.statusOf(kDemo).value_or(IdleStatus{}); };
        QVERIFY(QCoro::waitFor(quickControl.start(demo())));
        // This is the record made at launch, not a sign of life: the script may have exited
        // already.
        QVERIFY(processes->getProcess(kDemo));
        QTRY_VERIFY_WITH_TIMEOUT(holds<IdleStatus>(quickStatus()), kLongWaitMs);
        // quickStatus() also gives idle when there is no entry, so the error code is what proves
        // that the timeout fired.
        QCOMPARE(std::get<IdleStatus>(quickStatus()).lastErrorCode, std::optional<int>(1002));
        QVERIFY(!processes->getProcess(kDemo));
        // The timeout removed the process record, so the same assistant can be started again
        // without any other cleanup.
        QVERIFY(QCoro::waitFor(quickControl.start(demo())));
        QVERIFY(holds<StartingStatus>(quickStatus()));
        QVERIFY(processes->getProcess(kDemo));
    }

    void crashedAssistantIsSeenAsExited() {
        publishDemoWith(QStringLiteral("--crash-after-ms=1500"));
        startAndWaitUntilRunning();
        QTRY_VERIFY_WITH_TIMEOUT(holds<IdleStatus>(status()), kLongWaitMs);
        // Compares the whole value: a crash after RUNNING leaves idle without an error code,
        // unlike the 1002 of a start that timed out.
        QVERIFY(status() == AssistantControlStatus(IdleStatus{}));
        QVERIFY(!control->state().processOf(kDemo));
        QCOMPARE(RecordingAnalytics::named("client_process_exited_silently").size(), 1);
    }

    void deletedWhileRunningIsStoppedOverTheLink() {
        publishDemoWith(QString());
        startAndWaitUntilRunning();
        // Read before the delete, because the mirror goes away with the entry. This is the id the
        // assistant reported about itself.
        const qint64 pid = *control->state().mirrorOf(kDemo)->processId;
        QCoro::waitFor(control->deleteAssistant(kDemo));
        // The entry is gone altogether; status() would show idle and hide the difference.
        QVERIFY(!control->statusOf(kDemo));
        QVERIFY(presenter.toasts.contains("✓ 辅助已删除"));
        // One STOP with reason DELETE; the assistant stopped itself and exits on its own.
        QTRY_COMPARE_WITH_TIMEOUT(reportsOf(PurpleState::Stopped).size(), 1, kLongWaitMs);
        QCOMPARE(reportsOf(PurpleState::Stopped).first().reason, std::optional<QString>("DELETE"));
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessMonitor::instance().isAlive(pid), kLongWaitMs);
    }

    void kickOffStopsAndClearsTheSdkToken() {
        publishDemoWith(QStringLiteral("--no-token --error-code=2013"));
        QVERIFY(QCoro::waitFor(control->start(demo())));
        QTRY_VERIFY_WITH_TIMEOUT(holds<StoppedStatus>(status()), kLongWaitMs);
        QCOMPARE(std::get<StoppedStatus>(status()).stopReason,
                 std::optional<QString>("kicked_by_new_device"));
        QTRY_VERIFY_WITH_TIMEOUT(presenter.toasts.contains("辅助已在其他设备启动,当前会话已停止"),
                                 kLongWaitMs);
        // value() unwraps the result of the storage read, and the negation then checks that it
        // holds no token.
        QVERIFY(!QCoro::waitFor(sdkStore->get(kDemo)).value());
        QVERIFY(!processes->getProcess(kDemo));
    }

    void forcedOfflineStops() {
        publishDemoWith(QStringLiteral("--no-token --error-code=4003"));
        QVERIFY(QCoro::waitFor(control->start(demo())));
        QTRY_VERIFY_WITH_TIMEOUT(holds<StoppedStatus>(status()), kLongWaitMs);
        QCOMPARE(std::get<StoppedStatus>(status()).stopReason, std::optional<QString>("FORCE_OFFLINE"));
        // Checked without polling, so the toast has to be out by the time the stopped status is
        // visible.
        QVERIFY(presenter.toasts.contains("该辅助已被强制下架，已自动停止"));
        // The stopped entry stays until this call removes it.
        control->forceOfflineCleanup(kDemo);
        QVERIFY(!control->statusOf(kDemo));
    }

    void versionMismatchUpdatesRestartsOnceThenAsksTheUser() {
        publishDemoWith(QStringLiteral("--no-token --error-code=5001"));
        QVERIFY(QCoro::waitFor(control->start(demo())));
        QTRY_VERIFY_WITH_TIMEOUT(presenter.toasts.contains("✓ 已更新到最新版本"), kLongWaitMs);
        // The restarted assistant reports the mismatch again: updated, but the user restarts it.
        QTRY_VERIFY_WITH_TIMEOUT(presenter.toasts.contains("已更新到最新版本，请重新启动"), kLongWaitMs);
        QVERIFY(status() == AssistantControlStatus(IdleStatus{}));
        QVERIFY(!processes->getProcess(kDemo));
        // count and contains on a string list match whole entries, so the longer restart message,
        // which has similar wording, does not add to this number.
        QCOMPARE(presenter.toasts.count("✓ 已更新到最新版本"), 1);
        // Both updates succeeded. The second mismatch ends in a toast and not in the failure
        // dialog.
        QVERIFY(presenter.failureDialogs.isEmpty());
    }

    void sessionExpiredFromAnAssistantNeverStartedIsIgnored() {
        QStringList reasons;
        f->bus.on<TokenExpiredEvent>([&](const TokenExpiredEvent& e) { reasons.append(e.reason); });
        // No assistant is started in this test, so the link server is opened by hand.
        QVERIFY(server->start().isSuccess());
        // Shows that a frame really arrived; without it, an empty list of reasons would prove
        // nothing.
        int errors = 0;
        connect(server.get(), &AssistantWSServer::sdkErrorStream, this, [&errors] { ++errors; });
        // Any local process can open the link: one names an id in no list, one an assistant of the
        // user's list that this client has not started.
        for (const QString& id : {QStringLiteral("stranger"), kDemo}) {
            QWebSocket socket;
            socket.open(QUrl(server->linkUrl()));
            // The spy can follow open() because the connection completes only once the event loop
            // runs, inside wait().
            QSignalSpy connected(&socket, &QWebSocket::connected);
            QVERIFY(connected.wait(10000));
            const QJsonObject frame{
                {"type", "ERROR"},
                {"timestamp", QDateTime::currentMSecsSinceEpoch()},
                {"assistant_id", id},
                {"payload", QJsonObject{{"error", "token 已过期"}, {"error_code", 2001}}}};
            socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
            // Reading the count after sending loses nothing, as the frame is handled only when the
            // check below runs the event loop. It goes from 0 to 1 for the stranger and from 1 to
            // 2 for the demo.
            const int before = errors;
            QTRY_VERIFY(errors > before);
        }
        // Gives reactions still waiting in the event queue a chance to run before their absence is
        // checked.
        QCoreApplication::processEvents();
        QVERIFY(reasons.isEmpty());
        QVERIFY(QCoro::waitFor(f->tokens.getAccessToken()).value());
    }

    void sessionExpiredSignsTheUserOut() {
        publishDemoWith(QStringLiteral("--no-token --error-code=2001"));
        QStringList reasons;
        f->bus.on<TokenExpiredEvent>([&](const TokenExpiredEvent& e) { reasons.append(e.reason); });
        QVERIFY(QCoro::waitFor(control->start(demo())));
        // Compares the whole list, so a second expiry event would fail here too. The same code
        // 2001 was ignored above for an assistant that had not been started.
        QTRY_COMPARE_WITH_TIMEOUT(reasons, QStringList{"refresh_failed"}, kLongWaitMs);
        QVERIFY(!QCoro::waitFor(f->tokens.getAccessToken()).value());
        const auto idle = std::get<IdleStatus>(status());
        QCOMPARE(idle.lastErrorCode, std::optional<int>(2001));
        QVERIFY(!processes->getProcess(kDemo));
    }
};

// Provides a QCoreApplication without a GUI, which the sockets, timers and coroutines here need
// for their event loop.
QTEST_GUILESS_MAIN(TestControlE2e)
#include "tst_control_e2e.moc"
