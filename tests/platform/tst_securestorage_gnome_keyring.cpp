/*
 * Runs the keychain service against the real Secret Service on the session bus, covering storage,
 * removal, overlapping writes, holding and an unreachable bus. The program has two modes: normally
 * it runs the tests, and with the probe argument it is a child that attempts one write and prints
 * the outcome for its parent to check. The storage tests share one random service name and their
 * order matters, because the readAll test expects entries left by the round trip. Whatever remains
 * under that name is removed at the end.
 */
#include "platform/KeychainSecureDataService.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {
const char kProbeArg[] = "--probe-write";

// Which program owns the Secret Service name on the session bus, e.g. "gnome-keyring-d (pid 1234)".
QString secretServiceProvider(QString* error) {
    QProcess p;
    p.start(QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--print-reply"),
             QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
             QStringLiteral("string:org.freedesktop.secrets")});
    // The bus answers with an error when nobody owns the name, and dbus-send then exits with a
    // non-zero code.
    if (!p.waitForFinished(10000) || p.exitCode() != 0) {
        *error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        // If dbus-send could not be started it printed nothing, so the reason comes from QProcess.
        if (error->isEmpty())
            *error = p.errorString();
        return {};
    }
    const QString reply = QString::fromLocal8Bit(p.readAllStandardOutput());
    // The reply ends in a line such as "uint32 1234"; the part after the separator, trimmed of its
    // newline, is 1234.
    const QString pid = reply.section(QStringLiteral("uint32 "), 1).trimmed();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    // An unreadable process name becomes "?", which keeps the result non-empty: callers take an
    // empty string to mean that there is no provider.
    const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                                        : QStringLiteral("?");
    return QStringLiteral("%1 (pid %2)").arg(name, pid);
}

// Child-process mode: one write through the keychain service; prints the outcome.
int probeWrite() {
    KeychainSecureDataService storage(QStringLiteral("tarnwick-test-probe"));
    const VoidResult r =
        QCoro::waitFor(storage.write(QStringLiteral("access_token"), QStringLiteral("probe-secret")));
    QTextStream out(stdout);
    // The parent test matches the start of this line, so the "failed kind=" wording and the
    // numeric kind must stay in step with it. The exit code is 0 either way; only the text tells
    // the outcome.
    if (r.isSuccess())
        out << "stored\n";
    else
        out << "failed kind=" << int(r.failure()->kind()) << " message=" << r.failure()->message() << "\n";
    return 0;
}
} // namespace

class TestSecureStorageGnomeKeyring : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QString error;
        const QString provider = secretServiceProvider(&error);
        // A failure here makes QtTest skip the test functions, so a missing keyring shows as one
        // clear error and not as a pass.
        if (provider.isEmpty())
            QFAIL(qPrintable(
                QStringLiteral("No Secret Service on the session bus (run inside dbus-run-session with an "
                               "unlocked gnome-keyring): %1")
                    .arg(error)));
        qInfo().noquote() << "Secure storage backend: QtKeychain over the Secret Service provided by"
                          << provider;
        // A 32-bit random number padded to eight hex digits, for example 0x2f as 0000002f, keeps
        // this run's entries apart from those of other runs; the exact key list compared below
        // depends on that.
        m_service = QStringLiteral("tarnwick-test-%1")
                        .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    }

    void cleanupTestCase() {
        KeychainSecureDataService storage(m_service);
        const auto all = QCoro::waitFor(storage.readAll());
        if (all.isSuccess()) {
            for (const QString& key : all.value().keys())
                QCoro::waitFor(storage.remove(key));
        }
    }

    void roundTripThroughTheKeyring() {
        KeychainSecureDataService storage(m_service);
        // 5002 characters, the last two outside Latin-1, so both truncation and a narrow encoding
        // would show in the comparison.
        const QString longValue = QString(5000, QLatin1Char('x')) + QStringLiteral("令牌");

        QVERIFY(QCoro::waitFor(storage.write(QStringLiteral("access_token"), QStringLiteral("first")))
                    .isSuccess());
        // A second write to the same key must replace the value; the read below expects "second".
        QVERIFY(QCoro::waitFor(storage.write(QStringLiteral("access_token"), QStringLiteral("second")))
                    .isSuccess());
        QVERIFY(QCoro::waitFor(storage.write(QStringLiteral("remembered_password"), longValue)).isSuccess());
        QVERIFY(QCoro::waitFor(storage.write(QStringLiteral("empty_value"), QString())).isSuccess());

        const auto token = QCoro::waitFor(storage.read(QStringLiteral("access_token")));
        QVERIFY(token.isSuccess());
        QCOMPARE(token.value(), std::optional<QString>(QStringLiteral("second")));
        QCOMPARE(QCoro::waitFor(storage.read(QStringLiteral("remembered_password"))).value(),
                 std::optional<QString>(longValue));

        // A key that was never written is a success without a value, which callers can tell apart
        // from a keyring failure.
        const auto missing = QCoro::waitFor(storage.read(QStringLiteral("never_written")));
        QVERIFY(missing.isSuccess());
        QVERIFY(!missing.value());
    }

    void readAllSeesEveryKeyAcrossInstances() {
        {
            KeychainSecureDataService storage(m_service);
            QVERIFY(QCoro::waitFor(storage.write(QStringLiteral("refresh_token"), QStringLiteral("r")))
                        .isSuccess());
            // The round trip left this key behind; removing it here takes it out of the list
            // expected below. Removing a key that does not exist must succeed too.
            QVERIFY(QCoro::waitFor(storage.remove(QStringLiteral("empty_value"))).isSuccess());
            QVERIFY(QCoro::waitFor(storage.remove(QStringLiteral("never_written"))).isSuccess());
        }
        KeychainSecureDataService reopened(m_service);
        const auto all = QCoro::waitFor(reopened.readAll());
        QVERIFY(all.isSuccess());
        // List comparison is sensitive to order, so the keys are expected alphabetically. Two of
        // them, access_token and remembered_password, were written by the round-trip test.
        QCOMPARE(all.value().keys(), (QStringList{"access_token", "refresh_token", "remembered_password"}));
        QCOMPARE(all.value().value(QStringLiteral("refresh_token")), QStringLiteral("r"));
    }

    void concurrentWritesKeepTheIndexWhole() {
        KeychainSecureDataService storage(m_service);
        // Both writes are started before either is awaited, so their index updates can overlap. If
        // one overwrote the other's, a key would be missing from readAll().
        auto a = storage.write(QStringLiteral("sdk_token_a"), QStringLiteral("1"));
        auto b = storage.write(QStringLiteral("sdk_token_b"), QStringLiteral("2"));
        QVERIFY(QCoro::waitFor(std::move(a)).isSuccess());
        QVERIFY(QCoro::waitFor(std::move(b)).isSuccess());
        // A fresh instance reads the entries, so nothing held in the writer's memory can answer.
        const auto all = QCoro::waitFor(KeychainSecureDataService(m_service).readAll());
        QVERIFY(all.value().contains(QStringLiteral("sdk_token_a")));
        QVERIFY(all.value().contains(QStringLiteral("sdk_token_b")));
    }

    // A held read reaches the keyring only at release: it sees a write made meanwhile by another
    // instance. Reaching it at once, it would have been answered first (the keyring answers in order).
    void heldStorageWaitsForItsRelease() {
        KeychainSecureDataService other(m_service);
        QVERIFY(
            QCoro::waitFor(other.write(QStringLiteral("held_key"), QStringLiteral("before"))).isSuccess());

        KeychainSecureDataService held(m_service);
        held.holdUntilReleased();
        auto pending = held.read(QStringLiteral("held_key"));
        QVERIFY(QCoro::waitFor(other.write(QStringLiteral("held_key"), QStringLiteral("after"))).isSuccess());
        // Waiting for the other write ran the event loop, so a read that had already gone out
        // would have had the chance to finish.
        QVERIFY(!pending.isReady());

        held.release();
        const auto read = QCoro::waitFor(std::move(pending));
        QVERIFY(read.isSuccess());
        QCOMPARE(read.value(), std::optional<QString>(QStringLiteral("after")));
        QVERIFY(QCoro::waitFor(other.remove(QStringLiteral("held_key"))).isSuccess());
    }

    void indexKeyIsNotAValueKey() {
        KeychainSecureDataService storage(m_service);
        // The key reserved for the index is refused for writing and for reading, so a caller's
        // value can never take its place.
        QVERIFY(QCoro::waitFor(storage.write(KeychainSecureDataService::kIndexKey, QStringLiteral("[]")))
                    .isFailure());
        QVERIFY(QCoro::waitFor(storage.read(KeychainSecureDataService::kIndexKey)).isFailure());
    }

    void unreachableKeyringFailsWithoutPlainTextFallback() {
        QTemporaryDir home;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The address names a socket that does not exist in the new directory, so the child cannot
        // connect. A separate process lets these variables apply from its start and leaves the
        // parent's own bus connection alone.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + home.filePath("no-bus"));
        // Home, configuration and data directories all point into the temporary directory, so a
        // file written there as a fallback would be found by the scan below.
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.remove(QStringLiteral("DISPLAY"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kProbeArg)});
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(out.startsWith(QStringLiteral("failed kind=%1").arg(int(FailureKind::Cache))),
                 qPrintable(out));

        // Hidden entries are included because a fallback might use a dot file. The text searched
        // for is the value probeWrite() tries to store, so the two must stay the same.
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains("probe-secret"), qPrintable(f.fileName()));
        }
    }

private:
    // Set once in initTestCase() and shared by the storage objects of the tests; the probe child
    // uses a fixed name instead.
    QString m_service;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Checked before qExec(), since QtTest would reject the argument as an unknown option. The
    // application object comes first because both modes wait on asynchronous calls that need an
    // event loop.
    if (app.arguments().contains(QString::fromLatin1(kProbeArg)))
        return probeWrite();
    TestSecureStorageGnomeKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_securestorage_gnome_keyring.moc"
