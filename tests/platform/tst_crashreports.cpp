/*
 * Fills a temporary folder with small files and checks which of them CrashReports lists, keeps and
 * removes. Only the file names matter to those tests: touch() makes the files, and names() strips
 * the folder, whose path changes with each run. The last test needs no folder and passes report
 * text straight to faultName().
 */
#include "platform/crash/CrashReports.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

// The folder of crash reports: order, the five kept, leftovers of runs that did not crash, minidumps.
class TestCrashReports : public QObject {
    Q_OBJECT

    static void touch(const QDir& dir, const QString& name, const QByteArray& content = "x") {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QStringList names(const QStringList& paths) {
        QStringList out;
        for (const QString& path : paths)
            out << QFileInfo(path).fileName();
        return out;
    }

private slots:
    void reportsAreListedOldestFirst() {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        // The crash time orders them, not the text: 999 seconds is older than 1000.
        for (const QString& name : {"crash-1000-7.txt", "crash-999-8.txt", "crash-1000-3.txt", "notes.txt",
                                    "crash-1001-1.dmp", ".pending-12.txt"})
            touch(dir, name);
        const CrashReports reports(tmp.path());
        // Sorted as text, crash-1000 would come before crash-999. Reports of the same second
        // follow the number after the time, so 3 comes before 7. Files with another prefix or
        // ending are not reports and stay out of the list.
        QCOMPARE(names(reports.reports()),
                 QStringList({"crash-999-8.txt", "crash-1000-3.txt", "crash-1000-7.txt"}));
    }

    void tidyingKeepsTheFiveNewestAndThisRunsFile() {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        // Seven reports, each with a minidump, at the seconds 1700000001 to 1700000007. Keeping
        // five drops the first two, which is why the expected list starts at 3.
        for (int i = 1; i <= 7; ++i) {
            touch(dir, QStringLiteral("crash-%1-1.txt").arg(1700000000 + i));
            touch(dir, QStringLiteral("crash-%1-1.dmp").arg(1700000000 + i));
        }
        touch(dir, QStringLiteral(".pending-4242.txt"), QByteArray());
        touch(dir, QStringLiteral(".pending-77.txt"), QByteArray());
        // The number picks the pending file to spare: .pending-4242.txt stays, while
        // .pending-77.txt goes as the leftover of another run.
        CrashReports(tmp.path()).tidy(4242);
        QStringList expected;
        for (int i = 3; i <= 7; ++i)
            expected << QStringLiteral("crash-%1-1.txt").arg(1700000000 + i);
        QCOMPARE(names(CrashReports(tmp.path()).reports()), expected);
        // The removed reports' minidumps went with them; this run's prepared file stays.
        QVERIFY(!dir.exists(QStringLiteral("crash-1700000001-1.dmp")));
        // The oldest report that is kept still has its minidump, so dumps go only with their own
        // report.
        QVERIFY(dir.exists(QStringLiteral("crash-1700000003-1.dmp")));
        QVERIFY(dir.exists(QStringLiteral(".pending-4242.txt")));
        QVERIFY(!dir.exists(QStringLiteral(".pending-77.txt")));
    }

    void removingTakesTheMinidumpAlong() {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        touch(dir, QStringLiteral("crash-5-1.txt"));
        touch(dir, QStringLiteral("crash-5-1.dmp"));
        const CrashReports reports(tmp.path());
        // Only the .txt path is given; the minidump is found by the name they share.
        QVERIFY(reports.remove(dir.filePath(QStringLiteral("crash-5-1.txt"))));
        QVERIFY(dir.entryList(QDir::Files).isEmpty());
        // Removing a report that is already gone counts as success, so a repeated call does no
        // harm.
        QVERIFY(reports.remove(dir.filePath(QStringLiteral("crash-5-1.txt"))));
    }

    void faultName_data() {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QString>("name");
        QTest::newRow("signal") << QByteArray("version: 1\nsignal: 11 SIGSEGV\ncode: 1\n") << "SIGSEGV";
        // The name is the word after the number, whether the line starts with "signal" or with
        // "exception".
        QTest::newRow("exception") << QByteArray("exception: 0xc0000005 EXCEPTION_ACCESS_VIOLATION\n")
                                   << "EXCEPTION_ACCESS_VIOLATION";
        QTest::newRow("none") << QByteArray("version: 1\n") << "";
        // Here "signal:" stands in the middle of a line. Only a line that begins with it counts,
        // so a frame's text cannot pass for the fault.
        QTest::newRow("in a backtrace line only") << QByteArray("x(signal: 11 SIGSEGV) [0x1]\n") << "";
    }
    void faultName() {
        QFETCH(QByteArray, report);
        QFETCH(QString, name);
        QCOMPARE(CrashReports::faultName(report), name);
    }
};

QTEST_GUILESS_MAIN(TestCrashReports)
#include "tst_crashreports.moc"
