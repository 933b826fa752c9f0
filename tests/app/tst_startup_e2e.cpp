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
    void startUpOnAFreshDataFolder() {
        QTemporaryDir dataDir;
        const QString prefsFile = QDir(dataDir.path()).filePath(QStringLiteral("preferences.ini"));
        {
            QSettings seed(prefsFile, QSettings::IniFormat);
            seed.setValue(QStringLiteral("cred_username"), QStringLiteral("alice"));
            seed.setValue(QStringLiteral("cred_password"), QStringLiteral("plain-text"));
            seed.setValue(QStringLiteral("cred_expires_at"), QStringLiteral("2030-01-01T00:00:00"));
            seed.setValue(QStringLiteral("cred_remember_me"), true);
        }

        QString firstId;
        runUntilStarted(dataDir.path(), prefsFile, &firstId);
        if (QTest::currentTestFailed())
            return;
        QSettings after(prefsFile, QSettings::IniFormat);
        QVERIFY(!after.contains(QStringLiteral("cred_username")));
        QVERIFY(!after.contains(QStringLiteral("cred_password")));
        QVERIFY(!after.contains(QStringLiteral("cred_expires_at")));
        QCOMPARE(after.value(QStringLiteral("cred_remember_me")).toString(), QStringLiteral("true"));
        QVERIFY(!QFile(prefsFile).exists() || !readAll(prefsFile).contains("plain-text"));

        QString secondId;
        runUntilStarted(dataDir.path(), prefsFile, &secondId);
        QCOMPARE(secondId, firstId);
    }

private:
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
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(TARNWICK_APP_PATH),
                     {QStringLiteral("--data-dir"), dataDir, QStringLiteral("--api-base-url"),
                      QStringLiteral("https://127.0.0.1:9")});
        QVERIFY2(client.waitForStarted(30000), qPrintable(client.errorString()));
        // Start-up is through its preference steps once the identifier exists and the legacy keys are gone.
        const auto startedOrEnded = [&] {
            const QSettings prefs(prefsFile, QSettings::IniFormat);
            *id = prefs.value(QStringLiteral("device_unique_id")).toString();
            return (!id->isEmpty() && !prefs.contains(QStringLiteral("cred_password"))) ||
                   client.state() == QProcess::NotRunning;
        };
        QTRY_VERIFY_WITH_TIMEOUT(startedOrEnded(), 30000);
        // Still running: start-up completed without aborting.
        QCOMPARE(client.state(), QProcess::Running);
        client.terminate();
        if (!client.waitForFinished(10000)) {
            client.kill();
            client.waitForFinished(10000);
        }
    }
};

QTEST_GUILESS_MAIN(TestStartupE2e)
#include "tst_startup_e2e.moc"
