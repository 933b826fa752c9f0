/*
 * Starts the helper program once per scenario and judges it from outside: by how it ended, what it
 * printed and which files it left. crash() does the run and packs the findings into a Run, which
 * the tests compare with the report's fields as read by field(). The helper's build id is read
 * separately with readelf, so the report is held against an independent source. CRASH_HELPER_PATH
 * must be defined by the build, and readelf must be on the path.
 */
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

// A real fault in a real process: the handler leaves one finished report with the fault's fields, the
// process still ends by its signal, and nothing of its environment or command line is in the report.
class TestCrashHandler : public QObject {
    Q_OBJECT

    static inline const QByteArray kCanary = "canary-7f3e9b";

    // What one run left behind. A positive signal is the one that ended the process, and a
    // negative value is an exit code with its sign turned, so exit code 3 shows as -3 and cannot
    // be taken for signal 3. A helper that does not finish within 30 s leaves the defaults.
    struct Run {
        int signal = 0;
        QString tid;
        QString address;
        QStringList reports;
        QStringList leftovers;
    };

    static Run crash(const QString& folder, const QString& kind) {
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWICK_CANARY_SECRET"), QString::fromLatin1(kCanary));
        helper.setProcessEnvironment(env);
        // The helper reads only the first two arguments. The third puts the canary on its command
        // line, as the variable above puts it in its environment, so a report that copied either
        // would contain it.
        helper.start(QStringLiteral(CRASH_HELPER_PATH),
                     {folder, kind, QStringLiteral("--password=") + QString::fromLatin1(kCanary)});
        Run run;
        if (!helper.waitForFinished(30000))
            return run;
        // QProcess gives a crashed process's signal as its exit code.
        run.signal = helper.exitStatus() == QProcess::CrashExit ? helper.exitCode() : -helper.exitCode();
        // The helper flushes this line before it fails, so it arrives even though the process
        // dies. It is printed by the thread about to fail, which makes tid the number the report
        // has to name.
        const QRegularExpressionMatch said = QRegularExpression(QStringLiteral("tid=(\\d+) address=(\\S+)"))
                                                 .match(QString::fromLatin1(helper.readAllStandardOutput()));
        run.tid = said.captured(1);
        run.address = said.captured(2);
        const QDir dir(folder);
        // Hidden files are listed too, because names that begin with a dot would otherwise escape
        // the leftovers. Whatever is not named crash-*.txt counts as one.
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
            (name.startsWith(QLatin1String("crash-")) && name.endsWith(QLatin1String(".txt")) ? run.reports
                                                                                              : run.leftovers)
                << dir.filePath(name);
        return run;
    }

    // Gives an empty string when readelf cannot be run or finds no build id, so callers must check
    // for that before comparing.
    static QString buildIdOf(const QString& file) {
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-n"), file});
        readelf.waitForFinished(30000);
        return QRegularExpression(QStringLiteral("Build ID: ([0-9a-f]+)"))
            .match(QString::fromLatin1(readelf.readAllStandardOutput()))
            .captured(1);
    }

    // Returns the rest of the first line that starts with the key, for example "11 SIGSEGV" for
    // "signal". MultilineOption lets ^ and $ match at each line, and a missing key gives an empty
    // string. The key goes into the pattern unescaped, so it must hold no regular expression
    // characters.
    static QString field(const QString& report, const QString& key) {
        return QRegularExpression(QStringLiteral("^%1: (.*)$").arg(key), QRegularExpression::MultilineOption)
            .match(report)
            .captured(1);
    }

private slots:
    void aFaultLeavesItsReport_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("invalid write") << "segv" << SIGSEGV << "SIGSEGV";
        QTest::newRow("mapped file past its end") << "bus" << SIGBUS << "SIGBUS";
        QTest::newRow("division by zero") << "fpe" << SIGFPE << "SIGFPE";
        QTest::newRow("illegal instruction") << "ill" << SIGILL << "SIGILL";
        QTest::newRow("abort") << "abort" << SIGABRT << "SIGABRT";
        QTest::newRow("invalid write on another thread") << "thread" << SIGSEGV << "SIGSEGV";
        // The thread's own stack is used up when this signal arrives, so the row passes only if
        // the handler runs on a separate signal stack.
        QTest::newRow("stack overflow") << "overflow" << SIGSEGV << "SIGSEGV";
    }
    void aFaultLeavesItsReport() {
        QFETCH(QString, kind);
        QFETCH(int, signal);
        QFETCH(QString, name);
        QTemporaryDir dir;
        // Neither data nor crashes exists yet; installing the handler has to create both.
        const QString folder = dir.filePath(QStringLiteral("data/crashes"));
        const Run run = crash(folder, kind);
        // The process must still die by the original signal; a handler that simply exited would
        // give a negative number or zero here.
        QCOMPARE(run.signal, signal);
        QCOMPARE(run.reports.size(), 1);
        QVERIFY2(run.leftovers.isEmpty(), qPrintable(run.leftovers.join(QLatin1Char(' '))));
        QFile file(run.reports.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QString report = QString::fromUtf8(bytes);

        QVERIFY(report.startsWith(QStringLiteral("星梭工坊崩溃报告\n")));
        // The text the helper passes to install(), so the two must be changed together.
        QCOMPARE(field(report, QStringLiteral("version")), QStringLiteral("9.8.7 (42)"));
        const QString buildId = buildIdOf(QStringLiteral(CRASH_HELPER_PATH));
        // field() also returns an empty string for a missing line, so without this check two empty
        // values would pass as equal.
        QVERIFY(!buildId.isEmpty());
        QCOMPARE(field(report, QStringLiteral("build-id")), buildId);
        QCOMPARE(field(report, QStringLiteral("signal")), QStringLiteral("%1 %2").arg(signal).arg(name));
        QCOMPARE(field(report, QStringLiteral("thread")), run.tid);
        // Compared as text, so the report needs the helper's format: 0x and sixteen digits, as in
        // 0x0000000000000010 for the write to 0x10.
        if (run.address != QLatin1String("-"))
            QCOMPARE(field(report, QStringLiteral("address")), run.address);
        // An abort has no faulting address, and the report must say so with a dash.
        if (kind == QLatin1String("abort"))
            QCOMPARE(field(report, QStringLiteral("address")), QStringLiteral("-"));
        // Seconds since 1970. A missing or unreadable time converts to 0 and fails as well.
        QVERIFY(field(report, QStringLiteral("time")).toLongLong() > 1'600'000'000);

        // The modules with their load addresses, the helper itself among them; at least one frame of the
        // backtrace lies inside the helper.
        const qsizetype backtraceAt = report.indexOf(QStringLiteral("\nbacktrace:\n"));
        const qsizetype modulesAt = report.indexOf(QStringLiteral("\nmodules:\n"));
        QVERIFY(backtraceAt > 0 && modulesAt > backtraceAt);
        const QString helperPath = QFileInfo(QStringLiteral(CRASH_HELPER_PATH)).canonicalFilePath();
        quint64 start = 0, end = 0;
        bool libc = false;
        // The 10 skips "\nmodules:\n" itself. Everything after it must be module lines, as any
        // other text fails the check on the parts.
        for (const QString& line : report.mid(modulesAt + 10).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList parts = line.split(QLatin1Char(' '));
            QVERIFY2(parts.size() >= 5 && parts[0].startsWith(QLatin1String("0x")), qPrintable(line));
            // A line holds start, end, one more value, build id and path. The path is joined again
            // from the fifth part on, because it may contain spaces.
            const QString path = parts.mid(4).join(QLatin1Char(' '));
            libc = libc || path.contains(QLatin1String("libc.so"));
            if (path == helperPath) {
                start = parts[0].toULongLong(nullptr, 16);
                end = parts[1].toULongLong(nullptr, 16);
                QCOMPARE(parts[3], buildId);
            }
        }
        QVERIFY(libc);
        // A start of 0 means that no module line carried the helper's path.
        QVERIFY2(start != 0 && end > start, qPrintable(report));
        bool frameInHelper = false;
        const QString frames = report.mid(backtraceAt, modulesAt - backtraceAt);
        auto it = QRegularExpression(QStringLiteral("\\[0x([0-9a-f]+)\\]")).globalMatch(frames);
        while (it.hasNext()) {
            const quint64 address = it.next().captured(1).toULongLong(nullptr, 16);
            // The end address is the first one past the module, so it is excluded. One hit is
            // enough, since other frames may lie in libraries.
            frameInHelper = frameInHelper || (address >= start && address < end);
        }
        QVERIFY2(frameInHelper, qPrintable(frames));

        // The value, the variable's name and the option's name are searched separately, in the raw
        // bytes of the whole report.
        QVERIFY(!bytes.contains(kCanary));
        QVERIFY(!bytes.contains("TARNWICK_CANARY_SECRET"));
        QVERIFY(!bytes.contains("--password"));
    }

    void aNormalEndLeavesNothing() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("crashes"));
        const Run run = crash(folder, QStringLiteral("exit"));
        QCOMPARE(run.signal, 0);
        QVERIFY(run.reports.isEmpty());
        QVERIFY(run.leftovers.isEmpty());
        // Nothing in the test creates the folder, so its presence shows that the handler was
        // installed and then left no file behind.
        QVERIFY(QDir(folder).exists());
    }

    void anUnusableFolderInstallsNothing() {
        QTemporaryDir dir;
        // A regular file stands where the parent folder would have to be, so the crashes folder
        // cannot be created, whatever rights the user has.
        const QString blocker = dir.filePath(QStringLiteral("file"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The helper refuses to go on when the handler could not be installed.
        const Run run = crash(blocker + QStringLiteral("/crashes"), QStringLiteral("segv"));
        // Exit code 3 is returned before the helper looks at the kind of fault; had it gone on,
        // signal 11 would stand here.
        QCOMPARE(run.signal, -3);
    }
};

QTEST_GUILESS_MAIN(TestCrashHandler)
#include "tst_crashhandler.moc"
