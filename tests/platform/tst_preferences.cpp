/*
 * Checks the preferences store through its file: values of each supported type come back after
 * reopening, the file mode stays 0600, and absent or mistyped values are not invented. The tests
 * write through one Preferences object, let it go out of scope and read through another on the
 * same path, so what they compare has passed through the store.
 */
#include "core/FileMode.h"
#include "platform/Preferences.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

class TestPreferences : public QObject {
    Q_OBJECT
private slots:
    void valuesSurviveReopening() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("prefs.ini"));
        {
            Preferences p(file);
            // Comma, quotes and the equals sign have a meaning of their own in INI syntax, and the
            // name is outside Latin-1, so this value fails if escaping or encoding is lossy.
            p.setString(QStringLiteral("current_username"), QStringLiteral("张三, \"quoted\" = x"));
            p.setInt(QStringLiteral("window_width"), 1280);
            // 1700000000123 is above the 32-bit maximum of 2147483647, so a getter or setter that
            // narrowed to int would change it.
            p.setInt(QStringLiteral("big"), Q_INT64_C(1700000000123));
            p.setDouble(QStringLiteral("ratio"), 0.25);
            p.setBool(QStringLiteral("cred_auto_login"), true);
            // The comma inside the second element must not split it: two elements go in and two
            // come out, not three. The one-element and empty lists below are the shapes an INI
            // file can confuse with a plain string or with no value.
            p.setStringList(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("b,c")});
            p.setStringList(QStringLiteral("one"), {QStringLiteral("only")});
            p.setStringList(QStringLiteral("none"), {});
            // QSettings treats a slash as a group separator and does not keep backslashes in keys,
            // so such a key survives only if it is escaped. The next key already looks escaped and
            // must not come back as percent/key.
            p.setString(QStringLiteral("script_records/with\\slashes"), QStringLiteral("v"));
            p.setString(QStringLiteral("percent%2Fkey"), QStringLiteral("p"));
        }
        Preferences p(file);
        QCOMPARE(p.getString(QStringLiteral("current_username")), QStringLiteral("张三, \"quoted\" = x"));
        QCOMPARE(p.getInt(QStringLiteral("window_width")), qint64(1280));
        QCOMPARE(p.getInt(QStringLiteral("big")), Q_INT64_C(1700000000123));
        QCOMPARE(p.getDouble(QStringLiteral("ratio")), 0.25);
        QCOMPARE(p.getBool(QStringLiteral("cred_auto_login")), true);
        QCOMPARE(p.getStringList(QStringLiteral("list")), (QStringList{"a", "b,c"}));
        QCOMPARE(p.getStringList(QStringLiteral("one")), QStringList{"only"});
        QCOMPARE(p.getStringList(QStringLiteral("none")), QStringList());
        QCOMPARE(p.getString(QStringLiteral("script_records/with\\slashes")), QStringLiteral("v"));
        QCOMPARE(p.getString(QStringLiteral("percent%2Fkey")), QStringLiteral("p"));
        // Listing must give the keys in the caller's spelling, not in an escaped form.
        QVERIFY(p.keys().contains(QStringLiteral("script_records/with\\slashes")));
        QVERIFY(p.keys().contains(QStringLiteral("percent%2Fkey")));
    }

    // Drafts and the user name are in this file: it is its owner's from the start, an older one open to
    // others is closed, and rewriting it (QSettings replaces the whole file) keeps it so.
    void fileIsTheOwnersOnly_data() {
        QTest::addColumn<int>("existingMode");
        QTest::newRow("new") << -1;
        QTest::newRow("left open") << 0644;
    }
    void fileIsTheOwnersOnly() {
        QFETCH(int, existingMode);
        // Under umask 022 a file created with the usual 0666 would get 0644, so a result of 0600
        // cannot come from the environment. The umask belongs to the whole process, hence the
        // saved value.
        const mode_t previousUmask = ::umask(022);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("preferences.ini"));
        // The row value -1 means that no file exists beforehand.
        if (existingMode >= 0) {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("[General]\ncurrent_username=demo\n");
            old.close();
            setFileMode(file, existingMode);
        }
        {
            Preferences p(file);
            // Opening alone must set the mode, before anything is written.
            QCOMPARE(fileMode(file), 0600);
            p.setString(QStringLiteral("feedback_draft"), QStringLiteral("{\"description\":\"闪退\"}"));
            p.sync();
            QCOMPARE(fileMode(file), 0600);
            // No sync() follows, so this value is left for the end of the scope to write; the mode
            // is compared again after that.
            p.setString(QStringLiteral("current_username"), QStringLiteral("demo2026"));
        }
        ::umask(previousUmask);
        QCOMPARE(fileMode(file), 0600);
        QCOMPARE(Preferences(file).getString(QStringLiteral("current_username")), QStringLiteral("demo2026"));
    }

    void absentAndMistypedValues() {
        QTemporaryDir dir;
        Preferences p(dir.filePath(QStringLiteral("prefs.ini")));
        QVERIFY(!p.getString(QStringLiteral("missing")));
        QVERIFY(!p.getBool(QStringLiteral("missing")));
        QVERIFY(!p.getStringList(QStringLiteral("missing")));
        // The text is stored, yet it must not be coerced to true or to a number.
        p.setString(QStringLiteral("flag"), QStringLiteral("yes"));
        QVERIFY(!p.getBool(QStringLiteral("flag")));
        QVERIFY(!p.getInt(QStringLiteral("flag")));
        p.remove(QStringLiteral("flag"));
        QVERIFY(!p.contains(QStringLiteral("flag")));
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
