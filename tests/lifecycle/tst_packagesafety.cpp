/*
 * Runs a real package update in a child process, kills it at a chosen step and checks that the
 * start-up repairs leave one whole, runnable package. The test process hosts the server, installs
 * version 1 and hands the child a JSON configuration; the child reports the step it stopped at on
 * standard output. Parent and child share the preferences file and the scripts directory, so the
 * parent must have written and closed its files before the child starts. After the kill, new
 * client objects are built on the same files, as a restarted client would do, and the surviving
 * package is run to see which version it prints.
 */
#include "catalogue/ScriptLocalDatasource.h"
#include "devserver/DevServer.h"
#include "lifecycle/PackageMaintenance.h"
#include "lifecycle/ScriptDownloader.h"
#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace tarnwick;

namespace {

const QString kDemo = QStringLiteral("demo-assistant");
const QString kUser = QString::fromLatin1(devserver::DevServer::demoUsername);

// Returns an empty string when the file cannot be opened. That can't pass for a whole package
// later, because initTestCase() requires both reference sums to be non-empty.
QString fileMd5(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

// A runnable package that prints its version; the padding behind "exit" makes the download take a while.
QString writePackage(const QString& path, const QByteArray& version) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("#!/bin/sh\necho " + version + "\nexit 0\n");
    // 8 << 20 is 8,388,608 bytes, filled below as 2,097,152 values of four bytes each, so the size
    // must stay divisible by four or the tail would be left unset.
    QByteArray padding(8 << 20, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(padding.data()), padding.size() / 4);
    f.write(padding);
    // Closing flushes the buffered bytes; the sum is read back through a second handle and would
    // otherwise miss them.
    f.close();
    return fileMd5(path);
}

} // namespace

// A client killed at any moment of a package update never leaves the user without a whole package, and
// the start-up repair tidies what it left.
class TestPackageSafety : public QObject {
    Q_OBJECT
private slots:
    // Runs once: all rows share these two packages and their sums, and tell the versions apart by
    // them.
    void initTestCase() {
        QVERIFY(m_packages.isValid());
        m_oldPackage = m_packages.filePath(QStringLiteral("v1.exe"));
        m_newPackage = m_packages.filePath(QStringLiteral("v2.exe"));
        m_oldMd5 = writePackage(m_oldPackage, "pkg-v1");
        m_newMd5 = writePackage(m_newPackage, "pkg-v2");
        QVERIFY(!m_oldMd5.isEmpty() && !m_newMd5.isEmpty());
    }

    // The survivor changes at the rename: up to the backup step the user must end with v1, from
    // the rename on with v2. A new step in the child needs a row here on the right side of that
    // line.
    void killedAtEveryStep_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QByteArray>("survivor");
        QTest::newRow("while downloading") << "downloading" << QByteArray("pkg-v1");
        QTest::newRow("temporary file written") << "temp-written" << QByteArray("pkg-v1");
        QTest::newRow("old package backed up") << "backed-up" << QByteArray("pkg-v1");
        QTest::newRow("new package renamed in") << "renamed" << QByteArray("pkg-v2");
        QTest::newRow("backup removed") << "backup-removed" << QByteArray("pkg-v2");
        QTest::newRow("not killed") << "" << QByteArray("pkg-v2");
    }
    // Each row builds its own server, directory and installed package, so a kill in one row leaves
    // nothing behind for the next.
    void killedAtEveryStep() {
        QFETCH(QString, step);
        QFETCH(QByteArray, survivor);

        QTemporaryDir dir;
        devserver::DevServerOptions options;
        options.packageFile = m_oldPackage;
        devserver::DevServer server(options);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        // The server started with v1 as its package; publishing v2 as 2.0.0 gives the child an
        // update to fetch.
        QVERIFY(server.publishVersion(kDemo, QStringLiteral("2.0.0"), -1, m_newPackage));

        // The old version is installed and recorded, as a finished earlier update leaves it.
        const QString scriptsDir = dir.filePath(QStringLiteral("scripts"));
        const QString prefsFile = dir.filePath(QStringLiteral("prefs.ini"));
        ApiSettings settings;
        settings.baseUrl = server.baseUrl().toString();
        settings.caFile = server.caFilePath();
        QString packagePath;
        {
            // These objects live in a scope of their own so that they are gone before the child
            // opens the same preferences file.
            Preferences preferences(prefsFile);
            ScriptLocalDatasource local(preferences);
            local.setCurrentUser(kUser);
            ScriptDownloader downloader(scriptsDir, settings);
            // QFile::copy does not create folders, so the user's folder has to exist before the
            // old package is put there.
            QVERIFY(QDir().mkpath(downloader.userFolder(kUser)));
            packagePath =
                QDir(downloader.userFolder(kUser)).filePath(QStringLiteral("Demo-demo-assistant.exe"));
            QVERIFY(QFile::copy(m_oldPackage, packagePath));
            local.saveScriptPath(kDemo, packagePath);
            local.addDownloadedScript(kDemo);
            // Writes the records out now; the child is another process and can see just what is in
            // the file.
            preferences.sync();
        }

        // The download runs on its own thread and would go on while the stopped client waits to be killed:
        // every answer breaks off half-way, so the stop at a third finds a partial file that stays partial.
        if (step == QLatin1String("downloading"))
            server.cutNextDownload(QStringLiteral("/downloads/packages/%1/%1.exe").arg(kDemo), 0.5, 100);
        // The child gets tokens directly and so needs no sign-in of its own.
        const devserver::TokenPair tokens = server.issueTokens(kUser);
        const QString configPath = dir.filePath(QStringLiteral("replacer.json"));
        {
            // The inner scope closes the file, which flushes it before the child reads it.
            QFile config(configPath);
            QVERIFY(config.open(QIODevice::WriteOnly));
            config.write(QJsonDocument(QJsonObject{{"base_url", settings.baseUrl},
                                                   {"ca_file", settings.caFile},
                                                   {"access_token", tokens.accessToken},
                                                   {"refresh_token", tokens.refreshToken},
                                                   {"preferences", prefsFile},
                                                   {"scripts_dir", scriptsDir},
                                                   {"username", kUser},
                                                   {"assistant_id", kDemo},
                                                   {"stop_at", step}})
                             .toJson());
        }

        QProcess child;
        QByteArray output;
        // Output is collected piece by piece because a marker line may arrive split over several
        // reads.
        connect(&child, &QProcess::readyReadStandardOutput, this,
                [&] { output += child.readAllStandardOutput(); });
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The helper program is expected beside the test binary, so both must be built into the
        // same directory.
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/package_replacer"),
                    {configPath});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        if (step.isEmpty()) {
            // The polling wait keeps this thread's event loop turning, so the output handler above
            // goes on being called while the child works.
            QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
            QVERIFY2(output.contains("DONE ok"), output.constData());
        } else {
            // The kill must wait for this line: it shows that the child has reached the step and
            // stands still there.
            QTRY_VERIFY_WITH_TIMEOUT(output.contains("STOPPED " + step.toLatin1()), 60000);
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            // CrashExit shows that the signal ended the child. A normal exit would mean that it
            // ran its own shutdown code, which is not the case under test.
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        }
        if (step == QLatin1String("downloading")) {
            // Shows that the kill fell inside the transfer. Without this check the row would also
            // pass if the child had stopped before writing a byte.
            const QFileInfo partial(packagePath + QStringLiteral(".tmp"));
            QVERIFY(partial.exists());
            QVERIFY(partial.size() < QFileInfo(m_newPackage).size());
        }

        // The client starts again: the start-up repairs run, then the recorded package is what it launches.
        Preferences preferences(prefsFile);
        ScriptLocalDatasource local(preferences);
        local.setCurrentUser(kUser);
        ScriptDownloader downloader(scriptsDir, settings);
        // The checks below follow at once without polling, so the repairs must be complete when
        // this call returns.
        PackageMaintenance::runRepairs(local, downloader);

        const std::optional<QString> launchPath = local.getScriptPath(kDemo);
        // The record must still name the same path, whichever version now lies there.
        QCOMPARE(launchPath, std::optional<QString>(packagePath));
        const QString md5 = fileMd5(packagePath);
        // Two checks for two faults: first that the file is one of the two whole packages, then
        // that it is the version this row expects.
        QVERIFY2(md5 == m_oldMd5 || md5 == m_newMd5, "the package is not whole");
        QCOMPARE(md5, survivor == "pkg-v1" ? m_oldMd5 : m_newMd5);
        // Looks through the whole folder, so a leftover under another package's name would be
        // found too.
        const QStringList leftovers =
            QDir(QFileInfo(packagePath).absolutePath())
                .entryList({QStringLiteral("*.tmp"), QStringLiteral("*.bak")}, QDir::Files);
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(QLatin1Char(' '))));

        QProcess launched;
        // Started through the shell, so the file does not need the execute bit.
        launched.start(QStringLiteral("/bin/sh"), {*launchPath});
        QVERIFY(launched.waitForFinished(10000));
        QCOMPARE(launched.readAllStandardOutput().trimmed(), survivor);
    }

private:
    QTemporaryDir m_packages;
    QString m_oldPackage;
    QString m_newPackage;
    QString m_oldMd5;
    QString m_newMd5;
};

QTEST_GUILESS_MAIN(TestPackageSafety)
#include "tst_packagesafety.moc"
