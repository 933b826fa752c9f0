/*
 * Checks how AppPaths turns command line arguments and an environment into a data folder, and what
 * follows from that folder: the paths below it, its access rights and the name of the secure
 * storage service. Arguments and environment are built by hand for each call to resolve(), so the
 * settings of the shell running the tests do not steer the result. The tests that create folders
 * do so below a QTemporaryDir.
 */
#include "core/FileMode.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

class TestAppPaths : public QObject {
    Q_OBJECT
private slots:
    void dataFolderOverride_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("expected");
        QTest::newRow("separate value wins over environment")
            << QStringList{"tarnwick", "--data-dir", "/tmp/a"} << QString("/tmp/b") << QString("/tmp/a");
        // The trailing slash is dropped, so paths built by appending "/scripts" hold no double
        // slash.
        QTest::newRow("joined value")
            << QStringList{"tarnwick", "--data-dir=/tmp/a/"} << QString("/tmp/b") << QString("/tmp/a");
        // An option that does not name the folder is passed over, and the path is normalised:
        // /tmp/b/../c becomes /tmp/c.
        QTest::newRow("environment") << QStringList{"tarnwick", "--ca-file", "x"} << QString("/tmp/b/../c")
                                     << QString("/tmp/c");
        // Two spaces count as no value, just like an option at the end of the list, so the
        // environment decides.
        QTest::newRow("blank option falls back")
            << QStringList{"tarnwick", "--data-dir=  "} << QString("/tmp/b") << QString("/tmp/b");
        QTest::newRow("option without value falls back")
            << QStringList{"tarnwick", "--data-dir"} << QString("/tmp/b") << QString("/tmp/b");
    }
    void dataFolderOverride() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, environment);
        QFETCH(QString, expected);
        QProcessEnvironment env;
        env.insert(AppPaths::kDataDirEnv, environment);
        const AppPaths paths = AppPaths::resolve(arguments, env);
        QVERIFY(paths.isOverridden());
        QCOMPARE(paths.dataDir(), expected);
        QCOMPARE(paths.scriptsDir(), expected + "/scripts");
        QCOMPARE(paths.preferencesFile(), expected + "/preferences.ini");
    }

    void defaultIsPerUserFolderAndScriptsBesideTheClient() {
        // With neither option nor variable there is no override; scripts then come from the
        // program's own folder instead of the data folder.
        const AppPaths paths = AppPaths::resolve({}, QProcessEnvironment());
        QVERIFY(!paths.isOverridden());
        QVERIFY(QDir::isAbsolutePath(paths.dataDir()));
        QVERIFY(paths.dataDir().endsWith(QStringLiteral("/tarnwick")));
        QCOMPARE(paths.scriptsDir(), QCoreApplication::applicationDirPath() + "/scripts");
    }

    void relativeOverrideBecomesAbsoluteAndIsCreated() {
        QTemporaryDir base;
        const QString previous = QDir::currentPath();
        // A relative override is taken against the working directory, so that is moved into the
        // temporary folder while resolve() runs.
        QDir::setCurrent(base.path());
        const AppPaths paths = AppPaths::resolve(
            {QStringLiteral("--data-dir"), QStringLiteral("portable/data")}, QProcessEnvironment());
        // Put back before the checks, since a failing one leaves the function early and later
        // tests would inherit the directory. It also shows that the path was made absolute by
        // resolve() and not at some later use.
        QDir::setCurrent(previous);
        QCOMPARE(paths.dataDir(), QDir(base.path()).filePath(QStringLiteral("portable/data")));
        // Both levels of portable/data are missing at this point, so the parent has to be created
        // too.
        QVERIFY(paths.ensureDataDir());
        QVERIFY(QDir(paths.dataDir()).exists());
    }

    // The folder holds the preferences (drafts, the user name) and the support log: nobody but its owner
    // may list or read it, whether it is new or an older version made it open to others.
    void dataFolderIsTheOwnersOnly_data() {
        QTest::addColumn<int>("existingMode");
        // -1 stands for a folder that does not exist yet; the other rows are octal modes given to
        // an existing one.
        QTest::newRow("new") << -1;
        QTest::newRow("left open") << 0755;
        QTest::newRow("left writable by others") << 0777;
    }
    void dataFolderIsTheOwnersOnly() {
        QFETCH(int, existingMode);
        QTemporaryDir base;
        const QString dir = base.filePath(QStringLiteral("profile/tarnwick"));
        if (existingMode >= 0) {
            QVERIFY(QDir().mkpath(dir));
            // The mode mkpath gives depends on the umask, so it is set outright; otherwise a row
            // such as 0777 might not start out as open as it says.
            setFileMode(dir, existingMode);
        }
        const AppPaths paths = AppPaths::resolve({QStringLiteral("--data-dir"), dir}, QProcessEnvironment());
        QVERIFY(paths.ensureDataDir());
        QCOMPARE(fileMode(paths.dataDir()), 0700);
    }

    void secureStorageIsScopedToAGivenDataFolder() {
        // The default folder keeps the service everything was stored under so far.
        QCOMPARE(AppPaths::resolve({}, QProcessEnvironment()).secureStorageService(),
                 QStringLiteral("tarnwick"));
        // Yields the service name for a folder given by option, so that the checks below differ
        // only in how the path is spelled.
        const auto service = [](const QString& dir) {
            return AppPaths::resolve({QStringLiteral("--data-dir"), dir}, QProcessEnvironment())
                .secureStorageService();
        };
        const QString first = service(QStringLiteral("/tmp/profile-a"));
        QVERIFY(first.startsWith(QStringLiteral("tarnwick-")));
        QVERIFY(first != QStringLiteral("tarnwick"));
        // One folder must give one name however it is written. If a trailing slash or a ".."
        // changed the name, the same profile would look for its stored secrets under another
        // service.
        QCOMPARE(service(QStringLiteral("/tmp/profile-a/")), first);
        QCOMPARE(service(QStringLiteral("/tmp/x/../profile-a")), first);
        QVERIFY(service(QStringLiteral("/tmp/profile-b")) != first);
        QProcessEnvironment env;
        env.insert(AppPaths::kDataDirEnv, QStringLiteral("/tmp/profile-a"));
        // Option and variable are interchangeable here: the same folder leads to the same name.
        QCOMPARE(AppPaths::resolve({}, env).secureStorageService(), first);
    }
};

QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_apppaths.moc"
