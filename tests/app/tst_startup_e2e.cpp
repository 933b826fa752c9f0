/*
 * Runs the built client as a child process with Qt's offscreen platform and a temporary data
 * folder, and judges it from outside by exit code, output and the preferences file. The
 * fresh-folder test seeds old credential keys, then launches twice through runUntilStarted, which
 * polls the file and stops the client. The remaining tests launch runs that must end by
 * themselves: information options, a refused address and the first-paint probe.
 */
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Starts the real client binary on a fresh data folder and watches the start-up sequence through the
// files it leaves: the device identifier is created once and kept, legacy plain-text credential keys are
// gone, and the process reaches its event loop.
class TestStartupE2e : public QObject {
    Q_OBJECT
private slots:
    // The same folder serves both launches, which is what makes the comparison of identifiers at
    // the end meaningful.
    void startUpOnAFreshDataFolder() {
        QTemporaryDir dataDir;
        const QString prefsFile = QDir(dataDir.path()).filePath(QStringLiteral("preferences.ini"));
        {
            // QSettings writes its values out at the latest when it is destroyed, so this scope
            // has to close before the client starts and reads the file.
            QSettings seed(prefsFile, QSettings::IniFormat);
            seed.setValue(QStringLiteral("cred_username"), QStringLiteral("alice"));
            seed.setValue(QStringLiteral("cred_password"), QStringLiteral("plain-text"));
            seed.setValue(QStringLiteral("cred_expires_at"), QStringLiteral("2030-01-01T00:00:00"));
            // This key is a preference and not a credential. It is seeded to show that the
            // clean-up leaves its neighbours alone.
            seed.setValue(QStringLiteral("cred_remember_me"), true);
        }

        QString firstId;
        runUntilStarted(dataDir.path(), prefsFile, &firstId);
        // A failed check inside the helper leaves the helper but not this function, so the test
        // has to ask for itself before it goes on.
        if (QTest::currentTestFailed())
            return;
        QSettings after(prefsFile, QSettings::IniFormat);
        QVERIFY(!after.contains(QStringLiteral("cred_username")));
        QVERIFY(!after.contains(QStringLiteral("cred_password")));
        QVERIFY(!after.contains(QStringLiteral("cred_expires_at")));
        // The INI format stores a bool as text, hence the comparison with "true".
        QCOMPARE(after.value(QStringLiteral("cred_remember_me")).toString(), QStringLiteral("true"));
        // Searches the raw bytes, which also catches the password left under another key. A
        // missing file passes as well, since nothing is stored then.
        QVERIFY(!QFile(prefsFile).exists() || !readAll(prefsFile).contains("plain-text"));

        QString secondId;
        runUntilStarted(dataDir.path(), prefsFile, &secondId);
        // A client that made a new identifier at each launch would look like a new device to
        // whoever reads it.
        QCOMPARE(secondId, firstId);
    }

    // Each row pairs an option with a text its output must contain, not with the whole output.
    void informationOptionsAnswerWithoutStarting_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("help") << "--help"
                              << "--api-base-url";
        QTest::newRow("short help") << "-h"
                                    << "--data-dir";
        QTest::newRow("version") << "--version"
                                 << "tarnwick";
    }
    void informationOptionsAnswerWithoutStarting() {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        QTemporaryDir dataDir;
        // Points at a subfolder that does not exist yet. QTemporaryDir has already created its own
        // folder, so that one could not show whether the client made anything.
        const QString data = QDir(dataDir.path()).filePath(QStringLiteral("data"));
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(TARNWICK_APP_PATH), {option, QStringLiteral("--data-dir"), data});
        QVERIFY(client.waitForFinished(30000));
        // Checked before the exit code, because the code has a meaning only when the process ended
        // normally.
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        QVERIFY(QString::fromUtf8(client.readAllStandardOutput()).contains(expected));
        // No window, no data folder, no preferences written.
        QVERIFY(!QDir(data).exists());
    }

    // The address is rejected during start-up, so the client ends on its own with code 2 instead
    // of staying in its event loop.
    void plainHttpAddressIsRefusedAtStart() {
        QTemporaryDir dataDir;
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(TARNWICK_APP_PATH),
                     {QStringLiteral("--data-dir"), dataDir.path(), QStringLiteral("--api-base-url"),
                      QStringLiteral("http://127.0.0.1:8080")});
        QVERIFY(client.waitForFinished(30000));
        QCOMPARE(client.exitCode(), 2);
        const QString said = QString::fromLocal8Bit(client.readAllStandardError());
        // Both parts are needed: the refused address starts with "http:" and so does not satisfy
        // the search for "https" by itself.
        QVERIFY2(said.contains(QStringLiteral("https")) &&
                     said.contains(QStringLiteral("http://127.0.0.1:8080")),
                 qPrintable(said));
    }

    void firstPaintProbeReportsAndEnds() {
        // The start-up benchmark's hook: the client prints its first paint and leaves on its own.
        QTemporaryDir dataDir;
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Set in the child's environment alone, so clients launched by the other tests keep
        // running after their first paint.
        env.insert(QStringLiteral("TARNWICK_QUIT_AT_FIRST_PAINT"), QStringLiteral("1"));
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(TARNWICK_APP_PATH),
                     {QStringLiteral("--data-dir"), dataDir.path(), QStringLiteral("--api-base-url"),
                      QStringLiteral("https://127.0.0.1:9")});
        QVERIFY(client.waitForFinished(60000));
        QCOMPARE(client.exitCode(), 0);
        const QByteArray out = client.readAllStandardOutput();
        // On failure the client's whole output becomes the message. Only the presence of both
        // labels is checked, since the measured values differ from run to run.
        QVERIFY2(out.contains("first-paint-ns=") && out.contains("rss-kb="), out.constData());
    }

private:
    // A file that cannot be opened reads as empty, so callers cannot tell it from an empty file.
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Runs the client until it has written its device identifier and is idle in its event loop, then
    // stops it.
    void runUntilStarted(const QString& dataDir, const QString& prefsFile, QString* id) {
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        client.setProcessEnvironment(env);
        // Passes the client's error output straight on to the test's own, where it helps to
        // explain a failed start.
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(TARNWICK_APP_PATH),
                     {QStringLiteral("--data-dir"), dataDir, QStringLiteral("--api-base-url"),
                      QStringLiteral("https://127.0.0.1:9")});
        QVERIFY2(client.waitForStarted(30000), qPrintable(client.errorString()));
        // Start-up is through its preference steps once the identifier exists and the legacy keys are gone.
        const auto startedOrEnded = [&] {
            // Opened anew at each poll, so that changes made by the other process are picked up
            // from the file.
            const QSettings prefs(prefsFile, QSettings::IniFormat);
            *id = prefs.value(QStringLiteral("device_unique_id")).toString();
            // An early exit also ends the wait, so a crashed client fails at the state check below
            // instead of using up the full 30 seconds.
            return (!id->isEmpty() && !prefs.contains(QStringLiteral("cred_password"))) ||
                   client.state() == QProcess::NotRunning;
        };
        // On a timeout this macro returns from the helper, and the QProcess destructor then ends
        // the child.
        QTRY_VERIFY_WITH_TIMEOUT(startedOrEnded(), 30000);
        // Still running: start-up completed without aborting.
        QCOMPARE(client.state(), QProcess::Running);
        // Asks politely first and kills after ten seconds. Waiting for the end in both cases keeps
        // a leftover process away from the folder that the next launch uses.
        client.terminate();
        if (!client.waitForFinished(10000)) {
            client.kill();
            client.waitForFinished(10000);
        }
    }
};

// The test itself opens no window, so it runs under QCoreApplication; the child brings its own
// application object.
QTEST_GUILESS_MAIN(TestStartupE2e)
#include "tst_startup_e2e.moc"
