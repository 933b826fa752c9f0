/*
 * Checks how packages are started, watched and stopped, with real processes on this machine. A
 * small shell script stands for the package and writes its arguments and environment to a report
 * file, from which the tests read what the launcher passed on. Other tests work on the process
 * itself: the record kept for a running assistant, the check that a PID is alive, and the forced
 * stop. A PID is paired with its start time throughout, because the system may give the number to
 * another process later.
 */
#include "lifecycle/AssistantControlRepositoryImpl.h"
#include "lifecycle/ProcessMonitor.h"
#include "lifecycle/ScriptLauncher.h"
#include "link/AssistantWSServer.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

// A package that writes its arguments and environment to $TARNWICK_TEST_OUT, then lives on when asked.
const QByteArray kReporter = "#!/bin/sh\n"
                             "{ echo \"ARGS:$*\"; env; } > \"$TARNWICK_TEST_OUT.part\"\n"
                             "mv \"$TARNWICK_TEST_OUT.part\" \"$TARNWICK_TEST_OUT\"\n"
                             "[ -n \"$TARNWICK_TEST_LINGER\" ] && exec sleep 30\n"
                             "exit 0\n";

// Splits each line at its first separator. "PYTHONUTF8=1" gives PYTHONUTF8 and 1;
// "ARGS:--assistant-id=a1" is split at the colon, as the equals sign would cut the argument in
// two. Lines without a separator, or starting with one, are skipped, and an unreadable file gives
// an empty map.
QMap<QString, QString> readReport(const QString& path) {
    QMap<QString, QString> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype eq = line.indexOf(line.startsWith("ARGS:") ? ':' : '=');
        if (eq > 0)
            out.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return out;
}

// Port 0 lets the system choose. The probe closes on return, which frees the port for the server
// under test.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestProcessLaunch : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        // The space in the name makes sure that the path is handed over as one piece and not split
        // into words.
        m_package = m_dir->filePath(QStringLiteral("Farm Bot-a1.exe"));
        QFile f(m_package);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kReporter);
        f.close();
        // Downloaded packages arrive without the execute bit; the launcher must add it.
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        m_out = m_dir->filePath(QStringLiteral("report.txt"));
        // The package finds its report path through the environment it inherits from this process,
        // so this has to be set before a launch.
        qputenv("TARNWICK_TEST_OUT", m_out.toLocal8Bit());
        // Set to the wrong value on purpose: the report must show 1, so the launcher has to
        // replace an inherited value and not just fill a gap.
        qputenv("PYTHONUTF8", "0");
        // Environment changes last for the whole test process, so a value set by an earlier test
        // is cleared here.
        qunsetenv("TARNWICK_TEST_LINGER");
    }

    void environmentWithoutLinkAndDevice() {
        // Without a link server and a device ID, the two variables must be left out altogether,
        // not passed on with no value.
        ScriptLauncher launcher(nullptr, [] { return QString(); });
        const auto launched = launcher.launchDetached(QStringLiteral("a1"), m_package);
        QVERIFY(launched.isSuccess());
        QVERIFY(launched.value().pid > 0);
        // The script writes to a .part file and renames it when complete, so once the report
        // exists it can be read whole.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_out), 10000);
        const auto report = readReport(m_out);
        QCOMPARE(report.value(QStringLiteral("ARGS")), QStringLiteral("--assistant-id=a1"));
        QCOMPARE(report.value(QStringLiteral("PYTHONUTF8")), QStringLiteral("1"));
        QVERIFY(!report.contains(QStringLiteral("KIVO_WS_URL")));
        QVERIFY(!report.contains(QStringLiteral("KIVO_DEVICE_ID")));
    }

    void environmentWithListeningLink() {
        const quint16 port = freePort();
        AssistantWSServer server(Clock::system(), LinkTimings{}, port);
        // The server must be listening before the launch, because the address is handed to the
        // package when it starts.
        QVERIFY(server.start().isSuccess());
        ScriptLauncher launcher(&server, [] { return QStringLiteral("dev-123"); });
        QVERIFY(launcher.launchDetached(QStringLiteral("a1"), m_package).isSuccess());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_out), 10000);
        const auto report = readReport(m_out);
        QCOMPARE(report.value(QStringLiteral("KIVO_WS_URL")),
                 QStringLiteral("ws://127.0.0.1:%1").arg(server.actualPort()));
        QCOMPARE(report.value(QStringLiteral("KIVO_DEVICE_ID")), QStringLiteral("dev-123"));
        // Runs the asynchronous stop to its end before the server goes out of scope.
        QCoro::waitFor(server.stop());
    }

    void missingPackageIsRefused() {
        ScriptLauncher launcher(nullptr, {});
        const QString missing = m_dir->filePath(QStringLiteral("missing.exe"));
        const auto result = launcher.launchDetached(QStringLiteral("a1"), missing);
        QVERIFY(result.isFailure());
        // The message ends with the path, so the user can see which file is missing.
        QCOMPARE(result.failure()->message(), QStringLiteral("辅助文件不存在: ") + missing);
        QCOMPARE(result.failure()->kind(), FailureKind::Startup);
    }

    void recordsLivenessAndForcedStop() {
        // Keeps the package alive after its report; otherwise it would exit at once and there
        // would be no running process to refuse a duplicate for or to stop.
        qputenv("TARNWICK_TEST_LINGER", "1");
        ScriptLauncher launcher(nullptr, {});
        AssistantControlRepositoryImpl processes(launcher);
        QVERIFY(processes.stop(QStringLiteral("a1")).isSuccess()); // no record: nothing to do

        const auto started = processes.start(QStringLiteral("a1"), m_package);
        QVERIFY(started.isSuccess());
        const LaunchedProcess record = started.value();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_out), 10000);
        // The first start still runs under the same ID, so the second must fail instead of
        // starting another copy.
        const auto duplicate = processes.start(QStringLiteral("a1"), m_package);
        QVERIFY(duplicate.isFailure());
        QCOMPARE(duplicate.failure()->message(), QStringLiteral("辅助已在运行中，请先停止后再启动"));

        const ProcessMonitor& monitor = ProcessMonitor::instance();
        QVERIFY(monitor.isAlive(record.pid, record.startTime));
        const auto startedAt = monitor.processStartTime(record.pid);
        QVERIFY(startedAt.has_value());
        // The recorded time and the one read from the system may differ a little, so up to five
        // seconds are allowed.
        QVERIFY(qAbs(startedAt->msecsTo(record.startTime)) < 5000);
        // Expected to have started long before: the PID must belong to some later process.
        QVERIFY(!monitor.isAlive(record.pid, record.startTime.addSecs(-60)));

        QVERIFY(processes.stop(QStringLiteral("a1")).isSuccess());
        QVERIFY(!processes.getProcess(QStringLiteral("a1")));
        // Asked without a start time, this checks the bare PID: the process must really be gone,
        // not just its record.
        QVERIFY(!monitor.isAlive(record.pid));
    }

    // A forced stop signals the PID only while it still names the process that was started: a PID the
    // system handed to a later process is left alone.
    void forcedStopSparesAReusedPid() {
        const auto backend = ProcessBackend::createDefault();
        QProcess other;
        other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(other.waitForStarted());
        const qint64 pid = other.processId();
        const auto otherStart = backend->processStartTime(pid);
        QVERIFY(otherStart);

        // The same PID with a start time one hour earlier stands for a process that ended before
        // this one received its number.
        const StartedProcess earlierHolder{pid, -1, otherStart->addSecs(-3600)};
        // The result is Terminated although nothing was signalled: the process that the record
        // describes no longer runs, which is all the caller asked for.
        QCOMPARE(backend->terminate(earlierHolder, 200), TerminateOutcome::Terminated);
        // Gives a stray signal 300 ms to take effect; sleep must still be running after that.
        QVERIFY(!other.waitForFinished(300));
        QVERIFY(backend->isAlive(pid, otherStart));

        const StartedProcess sameProcess{pid, -1, otherStart};
        // With the true start time the record fits, so this time the process is signalled.
        QCOMPARE(backend->terminate(sameProcess, 2000), TerminateOutcome::Terminated);
        QVERIFY(other.waitForFinished(5000));
        // CrashExit shows that a signal ended it; sleep running out by itself would be a normal
        // exit.
        QCOMPARE(other.exitStatus(), QProcess::CrashExit);
    }

    // What the launch records is what the forced stop later compares.
    void launchRecordsTheStartTime() {
        qputenv("TARNWICK_TEST_LINGER", "1");
        const auto backend = ProcessBackend::createDefault();
        const auto started = backend->launchDetached(QStringLiteral("/bin/sleep"), {QStringLiteral("30")},
                                                     QProcessEnvironment::systemEnvironment());
        QVERIFY(started.isSuccess());
        QVERIFY(started.value().startTime);
        // Compared exactly, without the tolerance used above: both values come from the same
        // backend, and the forced stop relies on them to recognise the process.
        QCOMPARE(backend->processStartTime(started.value().pid), started.value().startTime);
        // Also clears up, since the detached process would otherwise outlive the test by up to 30
        // seconds.
        QCOMPARE(backend->terminate(started.value(), 2000), TerminateOutcome::Terminated);
    }

    // 0x3ffffff is 67,108,863, above 4,194,304, the highest PID limit Linux allows, so no process
    // can hold it.
    void unknownPidIsNotAlive() { QVERIFY(!ProcessMonitor::instance().isAlive(0x3ffffff)); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_package;
    QString m_out;
};

QTEST_GUILESS_MAIN(TestProcessLaunch)
#include "tst_processlaunch.moc"
