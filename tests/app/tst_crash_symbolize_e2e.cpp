#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

// The real client crashed on purpose ("--crash-test") leaves a report that scripts/symbolize-crash.sh
// turns into functions, files and lines of our own sources against this build folder, split debug
// information included.
class TestCrashSymbolizeE2e : public QObject {
    Q_OBJECT
private slots:
    void aCrashOfTheClientSymbolisesToOurSources() {
        if (QStandardPaths::findExecutable(QStringLiteral("eu-addr2line")).isEmpty())
            QSKIP("eu-addr2line (elfutils) is not installed");
        QTemporaryDir dataDir;
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(TARNWICK_APP_PATH),
                     {QStringLiteral("--data-dir"), dataDir.path(), QStringLiteral("--api-base-url"),
                      QStringLiteral("https://127.0.0.1:9"), QStringLiteral("--crash-test")});
        QVERIFY(client.waitForFinished(60000));
        QCOMPARE(client.exitStatus(), QProcess::CrashExit);
        QCOMPARE(client.exitCode(), SIGSEGV);
        const QDir crashes(dataDir.filePath(QStringLiteral("crashes")));
        const QStringList reports = crashes.entryList({QStringLiteral("crash-*.txt")}, QDir::Files);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(crashes.entryList(QDir::Files | QDir::Hidden).size(), 1);

        QProcess script;
        script.start(QStringLiteral(TARNWICK_SOURCE_DIR "/scripts/symbolize-crash.sh"),
                     {crashes.filePath(reports.first()), QStringLiteral(TARNWICK_BUILD_DIR)});
        QVERIFY(script.waitForFinished(120000));
        const QString out = QString::fromUtf8(script.readAllStandardOutput());
        // QTest cuts long failure messages; the whole symbolised report goes to the log.
        qInfo().noquote() << out;
        QVERIFY2(script.exitCode() == 0, qPrintable(QString::fromUtf8(script.readAllStandardError())));
        QVERIFY(out.contains(QStringLiteral("signal: 11 SIGSEGV")));
        // The faulting instruction, in the function that crashes on purpose, with its line.
        const QRegularExpression pc(QStringLiteral("^pc .*crashNow.* at %1/src/platform/crash/posix/"
                                                   "PosixCrashHandler\\.cpp:\\d+")
                                        .arg(QRegularExpression::escape(QStringLiteral(TARNWICK_SOURCE_DIR))),
                                    QRegularExpression::MultilineOption);
        QVERIFY(pc.match(out).hasMatch());
        // The caller that asked for it: main()'s start-up hook, as the frame itself or as the function
        // inlined into it.
        QVERIFY2(out.contains(QRegularExpression(
                     QStringLiteral("^(#\\d+ |\\s+\\(inlined by\\) ).* at %1/src/app/main\\.cpp:\\d+")
                         .arg(QRegularExpression::escape(QStringLiteral(TARNWICK_SOURCE_DIR))),
                     QRegularExpression::MultilineOption)),
                 "no frame in src/app/main.cpp (the whole output is above)");
    }
};

QTEST_GUILESS_MAIN(TestCrashSymbolizeE2e)
#include "tst_crash_symbolize_e2e.moc"
