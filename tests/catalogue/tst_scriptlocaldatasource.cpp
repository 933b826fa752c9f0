/*
 * Checks the string lists in which ScriptLocalDatasource keeps script paths, version codes,
 * pending deletions and downloaded ids. Some tests write raw "id=value" entries through m_prefs
 * and read them through the datasource, which shows what its parser drops; others go through its
 * own save, add and remove calls. Both sides share one Preferences object, so a write by either is
 * visible to the other. The last test adds the current user, which decides the key a list is
 * stored under.
 */
#include "catalogue/ScriptLocalDatasource.h"
#include "platform/Preferences.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

class TestScriptLocalDatasource : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function, so a test starts with a new directory and no
    // records from the one before.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_prefs = std::make_unique<Preferences>(m_dir->filePath(QStringLiteral("prefs.ini")));
    }

    void pathEntriesSplitAtFirstEquals() {
        // Six entries go in and two come out. "a" is cut at its first equals sign and keeps
        // "/p/a=b.exe"; "b=" has no value, "=x" no id and "noequals" no separator. "d" is dropped
        // too, although a cut at the first sign would leave "/p/d=".
        m_prefs->setStringList(QStringLiteral("script_paths"),
                               {QStringLiteral("a=/p/a=b.exe"), QStringLiteral("b="), QStringLiteral("=x"),
                                QStringLiteral("noequals"), QStringLiteral("d=/p/d="),
                                QStringLiteral("c=/p/c.exe")});
        ScriptLocalDatasource local(*m_prefs);
        const OrderedMap map = local.getScriptPathsMap();
        QCOMPARE(map.size(), 2);
        QCOMPARE(local.getScriptPath(QStringLiteral("a")),
                 std::optional<QString>(QStringLiteral("/p/a=b.exe")));
        QCOMPARE(local.getScriptPath(QStringLiteral("b")), std::nullopt);
        QCOMPARE(local.getScriptPath(QStringLiteral("d")), std::nullopt);
        // Saving writes back the parsed map, not the raw list, so the four dropped entries vanish
        // from the store, while "a" keeps its place ahead of "c".
        local.saveScriptPath(QStringLiteral("a"), QStringLiteral("/new"));
        QCOMPARE(m_prefs->getStringList(QStringLiteral("script_paths")),
                 std::optional(QStringList{QStringLiteral("a=/new"), QStringLiteral("c=/p/c.exe")}));
    }

    void versionsSkipNonNumbers() {
        m_prefs->setStringList(QStringLiteral("script_versions"),
                               {QStringLiteral("a=7"), QStringLiteral("b=seven")});
        ScriptLocalDatasource local(*m_prefs);
        QCOMPARE(local.getVersionCode(QStringLiteral("a")), std::optional<qint64>(7));
        QCOMPARE(local.getVersionCode(QStringLiteral("b")), std::nullopt);
        // Clearing an id without a record must leave the others alone: "a" and the new "c" make
        // the two counted below, as "b=seven" never parses.
        local.clearVersionCode(QStringLiteral("missing"));
        local.saveVersionCode(QStringLiteral("c"), 12);
        QCOMPARE(local.getScriptVersionsMap().size(), 2);
    }

    void pendingDeleteKeepsWholePath() {
        m_prefs->setStringList(QStringLiteral("pending_delete"),
                               {QStringLiteral("a=/p/x=y_20250101000000.exe.del"), QStringLiteral("broken")});
        ScriptLocalDatasource local(*m_prefs);
        const OrderedMap records = local.getPendingDeleteRecords();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].second, QStringLiteral("/p/x=y_20250101000000.exe.del"));
        local.removePendingDeleteRecord(QStringLiteral("a"));
        QVERIFY(local.getPendingDeleteRecords().isEmpty());
    }

    void downloadedListHasNoDuplicates() {
        ScriptLocalDatasource local(*m_prefs);
        local.addDownloadedScript(QStringLiteral("a"));
        local.addDownloadedScript(QStringLiteral("b"));
        // Adding "a" again neither appends it nor moves it behind "b".
        local.addDownloadedScript(QStringLiteral("a"));
        QCOMPARE(local.getDownloadedScriptIds(), (QStringList{"a", "b"}));
        local.removeDownloadedScript(QStringLiteral("a"));
        QCOMPARE(local.getDownloadedScriptIds(), QStringList{"b"});
    }

    void usersSeeOnlyTheirOwnRecords() {
        ScriptLocalDatasource local(*m_prefs);
        local.setCurrentUser(QStringLiteral("alice"));
        local.saveScriptPath(QStringLiteral("a"), QStringLiteral("/alice/a.exe"));
        // With a user set, the key is the MD5 hex of the user name followed by "_script_paths";
        // the earlier tests set no user and use the bare key.
        QVERIFY(m_prefs->contains(ScriptLocalDatasource::md5Hex(QStringLiteral("alice")) +
                                  QStringLiteral("_script_paths")));
        QCOMPARE(local.userFolderName(), ScriptLocalDatasource::md5Hex(QStringLiteral("alice")));
        local.setCurrentUser(QStringLiteral("bob"));
        QCOMPARE(local.getScriptPath(QStringLiteral("a")), std::nullopt);
        local.saveScriptPath(QStringLiteral("a"), QStringLiteral("/bob/a.exe"));
        // The same id was saved for bob in between, so this proves that his record did not
        // overwrite hers.
        local.setCurrentUser(QStringLiteral("alice"));
        QCOMPARE(local.getScriptPath(QStringLiteral("a")),
                 std::optional<QString>(QStringLiteral("/alice/a.exe")));
        local.setCurrentUser(std::nullopt);
        QCOMPARE(local.getScriptPath(QStringLiteral("a")), std::nullopt);
        QCOMPARE(local.userFolderName(), QStringLiteral("default"));
    }

private:
    // Declared before m_prefs and so destroyed after it: the directory outlives the Preferences
    // object whose file lies in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Preferences> m_prefs;
};

QTEST_GUILESS_MAIN(TestScriptLocalDatasource)
#include "tst_scriptlocaldatasource.moc"
