/*
 * Checks the start-up repairs against leftovers placed on disk by hand: files waiting to be
 * deleted, backups whose package is missing or present, and partial downloads. Each test writes
 * files into a temporary directory, records paths in the local datasource under the current user,
 * calls a PackageMaintenance function and then looks at files and records. The datasource and the
 * downloader are the two inputs of each repair: one gives the recorded paths, the other the user's
 * folder and the file operations. The current user has to be set before records are added, because
 * records belong to that user.
 */
#include "catalogue/ScriptLocalDatasource.h"
#include "lifecycle/PackageMaintenance.h"
#include "lifecycle/ScriptDownloader.h"
#include "platform/Preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

// Deleting one path fails as it does while another program holds the file.
class LockedFileOperations : public FileOperations {
public:
    // Set by a test after the downloader exists; the downloader holds the same object, so the
    // change reaches it.
    QString locked;
    // A returned text means the delete failed. Other paths go to the real implementation, so those
    // files do leave the disk.
    std::optional<QString> remove(const QString& path) override {
        if (path == locked)
            return QStringLiteral(
                "The process cannot access the file because it is being used by another process.");
        return FileOperations::remove(path);
    }
};

// QVERIFY in a helper leaves just the helper: a failed open marks the test as failed, but the
// calling test runs on.
void touch(const QString& path, const QByteArray& content = "x") {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class TestPackageMaintenance : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this before each test function, so no file, record or lock carries over from one
    // test to the next.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_prefs = std::make_unique<Preferences>(m_dir->filePath(QStringLiteral("prefs.ini")));
        m_local = std::make_unique<ScriptLocalDatasource>(*m_prefs);
        m_local->setCurrentUser(QStringLiteral("alice"));
        m_files = std::make_shared<LockedFileOperations>();
        ApiSettings settings;
        settings.baseUrl = QStringLiteral("http://127.0.0.1:9");
        m_downloader =
            std::make_unique<ScriptDownloader>(m_dir->path(), settings, DownloaderTimings{}, m_files);
    }

    void lockedPendingDeleteKeepsItsRecord() {
        const QString locked = m_dir->filePath(QStringLiteral("a_20250101000000.exe.del"));
        // The name holds an equals sign, so its path must come back from the stored record
        // unchanged or the file would not be found and deleted.
        const QString free = m_dir->filePath(QStringLiteral("b=x_20250101000000.exe.del"));
        touch(locked);
        touch(free);
        m_files->locked = locked;
        m_local->addPendingDeleteRecord(QStringLiteral("a"), locked);
        m_local->addPendingDeleteRecord(QStringLiteral("b"), free);
        // This file was not created. Its record must go as well, since there is nothing left to
        // delete.
        m_local->addPendingDeleteRecord(QStringLiteral("c"), m_dir->filePath(QStringLiteral("gone.del")));
        PackageMaintenance::cleanupPendingDeleteFiles(*m_local, *m_downloader);
        // Three records went in: b is deleted, c is already gone, and a fails and stays for a
        // later attempt. The check polls, so work that ends after the call returns still counts.
        QTRY_COMPARE(m_local->getPendingDeleteRecords().size(), 1);
        QCOMPARE(m_local->getPendingDeleteRecords().first().first, QStringLiteral("a"));
        QVERIFY(QFile::exists(locked));
        QVERIFY(!QFile::exists(free));
    }

    void crashLeftoversAreRepairedAtStartup() {
        const QString missing = m_dir->filePath(QStringLiteral("p-a.exe"));
        const QString present = m_dir->filePath(QStringLiteral("p-b.exe"));
        // Two crash states: a has lost its package and has just the backup, which must be renamed
        // back; b has both, so its backup is surplus and must go.
        touch(missing + QStringLiteral(".bak"), "old-a");
        touch(present, "b");
        touch(present + QStringLiteral(".bak"), "old-b");
        m_local->saveScriptPath(QStringLiteral("a"), missing);
        m_local->saveScriptPath(QStringLiteral("b"), present);
        PackageMaintenance::recoverOrphanBackups(*m_local, *m_downloader);
        QTRY_VERIFY(QFile::exists(missing) && !QFile::exists(present + QStringLiteral(".bak")));
        QVERIFY(!QFile::exists(missing + QStringLiteral(".bak")));
        QFile restored(missing);
        QVERIFY(restored.open(QIODevice::ReadOnly));
        // The content shows that the backup itself came back, not an empty or new file.
        QCOMPARE(restored.readAll(), QByteArray("old-a"));
    }

    void partialDownloadsAreRemovedAtStartup() {
        // A killed client leaves the temporary files of an update, of a first install (no record yet) and
        // of a package recorded in another folder.
        const QString userFolder = m_downloader->userFolder(QStringLiteral("alice"));
        const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(userFolder) && QDir().mkpath(elsewhere));
        const QString updated = QDir(userFolder).filePath(QStringLiteral("p-a.exe"));
        const QString moved = QDir(elsewhere).filePath(QStringLiteral("p-c.exe"));
        touch(updated, "installed");
        touch(updated + QStringLiteral(".tmp"), "partial");
        touch(QDir(userFolder).filePath(QStringLiteral("new-b.exe.tmp")), "partial");
        touch(moved + QStringLiteral(".tmp"), "partial");
        m_local->saveScriptPath(QStringLiteral("a"), updated);
        m_local->saveScriptPath(QStringLiteral("c"), moved);
        // The file new-b.exe.tmp has no record, so it can be found just by looking through the
        // user's folder. The one beside p-c.exe lies outside that folder, so its recorded path
        // must lead there.
        PackageMaintenance::scheduleRepairs(*m_local, *m_downloader);
        QTRY_VERIFY(QDir(userFolder).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
        QTRY_VERIFY(!QFile::exists(moved + QStringLiteral(".tmp")));
        QVERIFY(QFile::exists(updated));
    }

    void otherUsersRecordsAreLeftAlone() {
        const QString file = m_dir->filePath(QStringLiteral("bob.del"));
        touch(file);
        m_local->setCurrentUser(QStringLiteral("bob"));
        m_local->addPendingDeleteRecord(QStringLiteral("a"), file);
        m_local->setCurrentUser(QStringLiteral("alice"));
        // Bob's record exists, but alice is the current user, so his file must survive this run.
        PackageMaintenance::runPendingDeleteCleanup(*m_local, *m_downloader);
        QVERIFY(QFile::exists(file));
        // After bob signs in the repairs run again for his records.
        m_local->setCurrentUser(QStringLiteral("bob"));
        PackageMaintenance::scheduleRepairs(*m_local, *m_downloader);
        QTRY_VERIFY(!QFile::exists(file));
    }

private:
    // Members are destroyed in reverse order: the datasource goes before the preferences it was
    // built on, and the directory is removed last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<ScriptLocalDatasource> m_local;
    std::shared_ptr<LockedFileOperations> m_files;
    std::unique_ptr<ScriptDownloader> m_downloader;
};

QTEST_GUILESS_MAIN(TestPackageMaintenance)
#include "tst_packagemaintenance.moc"
