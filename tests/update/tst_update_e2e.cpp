#include "devserver/DevServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace tarnwick;

namespace {

QMap<QString, QString> readRecord(const QString& path) {
    QMap<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

// Debian's accessibility bindings belong to the system's Python, whatever else is first on the PATH.
QString systemPython() {
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

// Running and not a zombie waiting to be reaped.
bool processRuns(qint64 pid) {
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) || !stat.readAll().contains(") Z ");
}

} // namespace

// The whole self-update loop with the real client under Xvfb: the reference server publishes an update,
// the client shows its dialog after the first frame, "立即更新" is pressed through the accessibility bus,
// the installer is downloaded and verified (checksum, then the publisher's signature, which the client
// requires because it was given the server's publisher key), the test installer is started with the
// silent switches, the old client exits and the installer starts the client again.
class TestUpdateE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void updateDownloadsInstallsAndRestarts();
    void cleanupTestCase();

private:
    QProcess m_xvfb;
    QString m_display;
    qint64 m_restartedPid = 0;
};

void TestUpdateE2e::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a D-Bus session for the accessibility bus (run through ./test.sh)");
    if (QProcess::execute(systemPython(), {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
        QSKIP("python3-pyatspi is not installed");
    for (int n = 140; n < 200; ++n) {
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) &&
            !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
            m_display = QStringLiteral(":%1").arg(n);
            break;
        }
    }
    QVERIFY(!m_display.isEmpty());
    m_xvfb.start(QStringLiteral("Xvfb"),
                 {m_display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
                  QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(m_xvfb.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X") + m_display.mid(1)), 10000);
}

void TestUpdateE2e::updateDownloadsInstallsAndRestarts() {
    devserver::DevServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    server.setClientUpdate(QStringLiteral("1.1.0"), 99);

    QTemporaryDir dir;
    const QString temp = dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temp);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("TMPDIR"), temp);

    QProcess client;
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral(TARNWICK_APP_PATH),
                 {QStringLiteral("--data-dir"), dir.filePath(QStringLiteral("data")),
                  QStringLiteral("--api-base-url"), server.baseUrl().toString(), QStringLiteral("--ca-file"),
                  server.caFilePath(), QStringLiteral("--publisher-key"), server.publisherKeyFile()});
    QVERIFY2(client.waitForStarted(30000), qPrintable(client.errorString()));
    const qint64 oldPid = client.processId();

    // The dialog appears after the first frame; a person presses "立即更新".
    QProcess press;
    press.setProcessEnvironment(env);
    press.setProcessChannelMode(QProcess::ForwardedChannels);
    press.start(systemPython(),
                {QStringLiteral(TARNWICK_ATSPI_SCRIPT), QStringLiteral("立即更新"), QStringLiteral("60")});
    QVERIFY(press.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(press.state() == QProcess::NotRunning, 70000);
    QCOMPARE(press.exitCode(), 0);

    // Download, verification, installer start: the old client ends through its shutdown path.
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 60000);
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    QCOMPARE(
        server.requestCount(QStringLiteral("GET"), QStringLiteral("/downloads/client/tarnwick-setup.exe")),
        1);

    const QString record = QDir(temp).filePath(QStringLiteral("tarnwick_update/installer-record.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(readRecord(record).contains(QStringLiteral("restarted_pid")), 30000);
    const auto values = readRecord(record);
    QCOMPARE(values.value(QStringLiteral("args")),
             QStringLiteral("/VERYSILENT /NORESTART /CLOSEAPPLICATIONS /RESTARTAPPLICATIONS"));
    QCOMPARE(values.value(QStringLiteral("client_pid")).toLongLong(), oldPid);
    const qint64 started = values.value(QStringLiteral("started_at")).toLongLong();
    const qint64 exited = values.value(QStringLiteral("client_exited_at")).toLongLong();
    QVERIFY2(started > 0 && exited >= started, qPrintable(values.value(QStringLiteral("client_exited_at"))));
    QVERIFY(!processRuns(oldPid));

    // The installer started the client again, with the same command line.
    m_restartedPid = values.value(QStringLiteral("restarted_pid")).toLongLong();
    QVERIFY(m_restartedPid > 0 && m_restartedPid != oldPid);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(m_restartedPid)) ==
                                 QFileInfo(QStringLiteral(TARNWICK_APP_PATH)).canonicalFilePath(),
                             10000);
    // It gets as far as asking the server again, then keeps running.
    QTRY_VERIFY_WITH_TIMEOUT(
        server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/v1/client/check-update")) >= 2,
        60000);
    QVERIFY(processRuns(m_restartedPid));
}

void TestUpdateE2e::cleanupTestCase() {
    if (processRuns(m_restartedPid)) {
        ::kill(pid_t(m_restartedPid), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(m_restartedPid), 10000);
    }
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }
}

QTEST_GUILESS_MAIN(TestUpdateE2e)
#include "tst_update_e2e.moc"
