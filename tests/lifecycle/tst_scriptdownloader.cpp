/*
 * Tests the parts of ScriptDownloader that work without a server (names, local paths, swapping
 * packages, backup recovery, renaming for deletion) and the arithmetic of DownloadSpeedTracker.
 * init() gives each test and data row a new temporary folder, a HeldFileOperations and a
 * downloader that uses it. Setting heldPath between calls makes chosen renames fail, and the
 * outcome is read back from disk. m_target and m_temp are only paths, so a test writes the files
 * it needs before it calls the downloader.
 */
#include "lifecycle/DownloadSpeedTracker.h"
#include "lifecycle/ScriptDownloader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

// Renames of one path fail the way Windows fails them while a running program holds the file.
class HeldFileOperations : public FileOperations {
public:
    // Compared as plain text with both rename arguments, so it must be spelled exactly as the
    // downloader builds the path.
    QString heldPath;
    // A returned text means the rename failed. Both ends are checked: holding the package blocks
    // moving it away as well as moving a new file onto it.
    std::optional<QString> rename(const QString& from, const QString& to) override {
        if (from == heldPath || to == heldPath)
            return QStringLiteral(
                "The process cannot access the file because it is being used by another process.");
        return FileOperations::rename(from, to);
    }
};

// QVERIFY returns only from this helper, so after a failed open the test is marked failed but its
// caller runs on. The file is flushed and closed when f goes out of scope, before the caller
// touches it.
void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The marker keeps a file that cannot be opened apart from an empty one, so a lost package shows
// up as such in the comparison.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestScriptDownloader : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // Replacing the pointer destroys the previous QTemporaryDir, which deletes its folder, so
        // no package or backup is left over from an earlier test.
        m_dir = std::make_unique<QTemporaryDir>();
        // Shared with the downloader so that a test can still set heldPath after the downloader
        // has been built.
        m_files = std::make_shared<HeldFileOperations>();
        // A plain-http origin: the downloader refuses to send anything there, so no request leaves the test.
        ApiSettings settings;
        settings.baseUrl = QStringLiteral("http://127.0.0.1:9");
        m_downloader =
            std::make_unique<ScriptDownloader>(m_dir->path(), settings, DownloaderTimings{}, m_files);
        m_target = m_dir->filePath(QStringLiteral("pkg-a1.exe"));
        // Package and temporary file lie in the same folder, so a rename between them never has to
        // cross to another volume.
        m_temp = m_target + QStringLiteral(".tmp");
    }

    void extensionFromHeaders_data() {
        QTest::addColumn<QString>("disposition");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quoted exe") << R"(attachment; filename="Helper Tool.exe")"
                                    << ""
                                    << ".exe";
        QTest::newRow("bare exe") << "attachment; filename=helper.exe"
                                  << ""
                                  << ".exe";
        // The extended form puts a charset and two apostrophes before the name, and the extension
        // has to be found behind them.
        QTest::newRow("extended utf-8 zip") << "attachment; filename*=UTF-8''%E5%8A%A9%E6%89%8B.zip"
                                            << ""
                                            << ".zip";
        QTest::newRow("type msdownload") << ""
                                         << "application/x-msdownload"
                                         << ".exe";
        QTest::newRow("type 7z") << ""
                                 << "application/x-7z-compressed"
                                 << ".7z";
        // The name is usable but has no dot, so the content type decides.
        QTest::newRow("no extension in name falls to type") << "attachment; filename=helper"
                                                            << "application/zip"
                                                            << ".zip";
        QTest::newRow("unsafe extension falls through") << R"(attachment; filename="x.e&x")"
                                                        << ""
                                                        << "";
        QTest::newRow("nothing useful") << ""
                                        << "text/plain"
                                        << "";
    }
    void extensionFromHeaders() {
        QFETCH(QString, disposition);
        QFETCH(QString, contentType);
        QFETCH(QString, expected);
        // A missing result is turned into an empty string, so an empty expected column means that
        // no extension was found.
        QCOMPARE(ScriptDownloader::extensionFromHeaders(disposition, contentType).value_or(QString()),
                 expected);
    }

    void extensionFromUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zip becomes exe") << "https://cdn/x/pkg.zip?sig=1"
                                         << ".exe";
        QTest::newRow("no extension") << "https://cdn/x/pkg"
                                      << ".exe";
        // Counted with its dot, ".eight" has six characters, and the fallback replaces it.
        QTest::newRow("six characters") << "https://cdn/x/pkg.eight"
                                        << ".exe";
        // Unlike .zip above, .rar stays as it is. The address also has no scheme or host, so the
        // rule must work on a bare path.
        QTest::newRow("rar kept") << "/downloads/pkg.rar"
                                  << ".rar";
    }
    void extensionFromUrl() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(ScriptDownloader::extensionFromUrl(url), expected);
    }

    // Names and ids are treated differently: a name is repaired character by character with
    // underscores, while a bad id is refused outright.
    void namesAndIdsCannotLeaveTheFolder() {
        QCOMPARE(ScriptDownloader::safeFileName(QStringLiteral("A/B:C")), QStringLiteral("A_B_C"));
        QCOMPARE(ScriptDownloader::safeFileName(QStringLiteral("x&y|z\n")), QStringLiteral("x_y_z_"));
        QVERIFY(ScriptDownloader::isValidAssistantId(QStringLiteral("demo-assistant_1.2")));
        // The entries ending in a newline matter because $ in a regular expression also matches
        // just before a final newline, so a pattern that ends in $ would let them through.
        for (const char* bad : {"..", ".", "a/b", "a\\b", "", "a b", "abc\n", "..\n", ".\n"})
            QVERIFY2(!ScriptDownloader::isValidAssistantId(QString::fromLatin1(bad)), bad);
        QVERIFY(ScriptDownloader::isInsideFolder(QStringLiteral("/s/u/a.exe"), QStringLiteral("/s/u")));
        // The text starts with /s/u but resolves to /s/v/a.exe, so comparing prefixes without
        // resolving ".." would accept it.
        QVERIFY(!ScriptDownloader::isInsideFolder(QStringLiteral("/s/u/../v/a.exe"), QStringLiteral("/s/u")));
    }

    void computeLocalPathUsesUserFolderAndUrlRule() {
        // No HEAD answer (plain-http origin): the URL rule decides.
        const auto path = QCoro::waitFor(
            m_downloader->computeLocalPath(QStringLiteral("/downloads/pkg.zip"), QStringLiteral("a1"),
                                           QStringLiteral("Farm/Bot:2"), QStringLiteral("alice")));
        QVERIFY(path.isSuccess());
        QVERIFY(
            path.value().startsWith(m_downloader->userFolder(QStringLiteral("alice")) + QLatin1Char('/')));
        // The slash and the colon become underscores, the id follows a hyphen, and the URL rule
        // turns .zip into .exe.
        QVERIFY(path.value().endsWith(QStringLiteral("/Farm_Bot_2-a1.exe")));
        QVERIFY(QDir(m_downloader->userFolder(QStringLiteral("alice"))).exists());
        // An id containing a slash makes the call fail; it is not repaired the way the name is.
        const auto refused = QCoro::waitFor(m_downloader->computeLocalPath(
            QStringLiteral("/d/p.exe"), QStringLiteral("../evil"), QStringLiteral("n"), std::nullopt));
        QVERIFY(refused.isFailure());
    }

    void overlongNamesAreShortenedKeepingTheExtension_data() {
        // The limit counts UTF-8 bytes, not characters, so the rows differ in bytes per character:
        // 400 one-byte letters make 400 bytes, 300 three-byte characters make 900.
        QTest::addColumn<QString>("name");
        QTest::newRow("ascii") << QString(400, QLatin1Char('a'));
        QTest::newRow("three-byte characters") << QString(300, QChar(0x52A9));
        QTest::newRow("four-byte characters") << QStringLiteral("😀").repeated(100);
        QTest::newRow("mixed, with a newline") << QStringLiteral("a\n助😀").repeated(60);
    }
    void overlongNamesAreShortenedKeepingTheExtension() {
        QFETCH(QString, name);
        // With the hyphen and ".rar" this id takes 133 bytes of the file name, and only what is
        // left of the limit goes to the name.
        const QString id(128, QLatin1Char('i'));
        const auto path = QCoro::waitFor(m_downloader->computeLocalPath(QStringLiteral("/downloads/pkg.rar"),
                                                                        id, name, QStringLiteral("alice")));
        QVERIFY(path.isSuccess());
        const QString fileName = QFileInfo(path.value()).fileName();
        QVERIFY(fileName.toUtf8().size() <= ScriptDownloader::kMaxPackageFileNameBytes);
        QVERIFY(fileName.endsWith(QLatin1Char('-') + id + QStringLiteral(".rar")));
        // The 5 stands for the hyphen and the four characters of ".rar"; what remains is the
        // shortened name.
        const QString kept = fileName.left(fileName.size() - id.size() - 5);
        QVERIFY(!kept.isEmpty());
        QVERIFY(ScriptDownloader::safeFileName(name).startsWith(kept));
        QVERIFY(!kept.back().isHighSurrogate()); // never half a character
        // The package and every companion name the client derives from it can really be created.
        writeFile(path.value(), "pkg");
        writeFile(path.value() + QStringLiteral(".tmp"), "new");
        writeFile(path.value() + QStringLiteral(".bak"), "old");
        // This is the longest derived name: an underscore, 14 digits and ".del" add 19 bytes,
        // where .tmp and .bak add 4.
        const auto renamed = m_downloader->renameToDelete(path.value());
        QVERIFY(renamed.isSuccess());
        QVERIFY(QFile::exists(renamed.value()));
    }

    void atomicReplaceSwapsAndDropsBackup() {
        writeFile(m_target, "old");
        writeFile(m_temp, "new");
        QVERIFY(m_downloader->atomicReplace(m_target, m_temp).isSuccess());
        QCOMPARE(readFile(m_target), QByteArray("new"));
        QVERIFY(!QFile::exists(m_temp));
        QVERIFY(!QFile::exists(m_target + QStringLiteral(".bak")));
    }

    void atomicReplaceOfHeldPackageKeepsOldOne() {
        writeFile(m_target, "old");
        writeFile(m_temp, "new");
        // Holding the package makes the first rename, package to .bak, fail, so the old file never
        // leaves its place.
        m_files->heldPath = m_target;
        const auto result = m_downloader->atomicReplace(m_target, m_temp);
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure()->message(), QStringLiteral("文件被占用，请先停止辅助后重试"));
        QCOMPARE(result.failure()->code(), std::optional<int>(9002));
        QCOMPARE(readFile(m_target), QByteArray("old"));
    }

    void failedFinalRenameRestoresBackup() {
        writeFile(m_target, "old");
        writeFile(m_temp, "new");
        // With only the .tmp path held, the package can still move to .bak and the second rename
        // fails. The downloader then has to move the backup back.
        m_files->heldPath = m_temp;
        const auto result = m_downloader->atomicReplace(m_target, m_temp);
        QVERIFY(result.isFailure());
        QCOMPARE(readFile(m_target), QByteArray("old"));
        QVERIFY(!QFile::exists(m_target + QStringLiteral(".bak")));
    }

    void crashLeftoverIsRepairedDuringReplace() {
        // A crash between "package → .bak" and ".tmp → package" left only the backup.
        writeFile(m_target + QStringLiteral(".bak"), "old");
        writeFile(m_temp, "new");
        QVERIFY(m_downloader->atomicReplace(m_target, m_temp).isSuccess());
        QCOMPARE(readFile(m_target), QByteArray("new"));
        QVERIFY(!QFile::exists(m_target + QStringLiteral(".bak")));
        // The first replace used up the .tmp file, so a second one has nothing to install and must
        // fail.
        QVERIFY(m_downloader->atomicReplace(m_target, m_temp).isFailure());
    }

    // Covers three states: a backup alone is moved back, a backup beside its package is dropped in
    // favour of the package, and a path with neither file is passed over.
    void startupRecoveryOfBackups() {
        const QString lonely = m_dir->filePath(QStringLiteral("lonely.exe"));
        const QString both = m_dir->filePath(QStringLiteral("both.exe"));
        writeFile(lonely + QStringLiteral(".bak"), "backup");
        writeFile(both, "current");
        writeFile(both + QStringLiteral(".bak"), "stale");
        m_downloader->recoverOrphanBackups({lonely, both, m_dir->filePath(QStringLiteral("none.exe"))});
        QCOMPARE(readFile(lonely), QByteArray("backup"));
        QCOMPARE(readFile(both), QByteArray("current"));
        QVERIFY(!QFile::exists(lonely + QStringLiteral(".bak")));
        QVERIFY(!QFile::exists(both + QStringLiteral(".bak")));
    }

    void renameToDeleteUsesTimestamp() {
        // Built as local time, and the expected name carries the same digits, so the stamp is
        // local time too. The single-digit month, day and time parts check the zero padding.
        ManualClock clock(QDateTime(QDate(2025, 3, 7), QTime(9, 8, 7)).toMSecsSinceEpoch());
        m_downloader->setClock(clock);
        writeFile(m_target, "pkg");
        const auto renamed = m_downloader->renameToDelete(m_target);
        QVERIFY(renamed.isSuccess());
        QCOMPARE(QFileInfo(renamed.value()).fileName(), QStringLiteral("pkg-a1_20250307090807.exe.del"));
        QVERIFY(!QFile::exists(m_target));
        QVERIFY(m_downloader->renameToDelete(m_target).isFailure());
        // The renamed file exists, so this failure comes from the refused rename and not from a
        // missing file as in the line above.
        m_files->heldPath = renamed.value();
        QVERIFY(m_downloader->renameToDelete(renamed.value()).isFailure());
    }

    void speedTracker() {
        ManualClock clock(0);
        DownloadSpeedTracker tracker(clock);
        QCOMPARE(tracker.speedBytesPerSec(), std::nullopt);
        tracker.record(0);
        clock.advanceMs(500);
        tracker.record(1000);
        // 1000 bytes in 500 ms make 2000 bytes per second.
        QCOMPARE(tracker.speedBytesPerSec(), std::optional<qint64>(2000));
        // 3000 bytes are left at 2000 per second; the 1.5 seconds are reported as 2.
        QCOMPARE(tracker.estimateRemainingSeconds(1000, 4000), std::optional<qint64>(2));
        QCOMPARE(tracker.estimateRemainingSeconds(4000, 4000), std::optional<qint64>(0));
        // A total of -1 stands for an unknown size, which allows no estimate.
        QCOMPARE(tracker.estimateRemainingSeconds(1, -1), std::nullopt);
        // A new attempt from zero starts the samples over.
        tracker.record(10);
        // Falling from 1000 to 10 bytes dropped the older samples, and a single sample gives no
        // speed.
        QCOMPARE(tracker.speedBytesPerSec(), std::nullopt);
        for (int i = 1; i <= 6; ++i) {
            clock.advanceMs(100);
            tracker.record(10 + i * 100);
        }
        // Five newest samples: 400 ms apart at the ends, 400 bytes.
        QCOMPARE(tracker.speedBytesPerSec(), std::optional<qint64>(1000));
    }

private:
    // Members are destroyed in reverse order, so the downloader goes before the folder it works
    // in.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<HeldFileOperations> m_files;
    std::unique_ptr<ScriptDownloader> m_downloader;
    QString m_target;
    QString m_temp;
};

// Runs on a QCoreApplication: no display is needed, yet QCoro::waitFor has its event loop.
QTEST_GUILESS_MAIN(TestScriptDownloader)
#include "tst_scriptdownloader.moc"
