/*
 * Drives the script repository against a server started for the test, from the catalogue and
 * version checks through downloads and retries to deletion. init() builds the fixture, starts the
 * server and signs in; cleanup() drops it all. A test first sets up a fault or publishes a version
 * on f->server, then waits for a repository call and compares its result with the package on disk,
 * the records in f->local and the recorded analytics events. Request counts and events pile up
 * during a test, so they are cleared before the step that is measured.
 */
#include "LifecycleFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kDemo = QStringLiteral("demo-assistant");
// The server counts requests and applies faults by this path, so the requests for all pages of the
// list fall under one count.
const QString kList = QStringLiteral("/api/v1/assistants");

// Gives lower-case hex text, or an empty array when the file cannot be opened, so a missing
// package never matches a real checksum.
QByteArray fileMd5(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return h.result().toHex();
}

} // namespace

class TestScriptRepository : public QObject {
    Q_OBJECT
private slots:
    void init() {
        RecordingAnalytics::install();
        f = std::make_unique<LifecycleFixture>();
        QString error;
        // A failure here leaves init() before the sign-in, and Qt Test then skips the test
        // function itself.
        QVERIFY2(f->start(&error), qPrintable(error));
        QCoro::waitFor(f->signIn());
    }
    // Faults and published versions end with the fixture, so none of them reaches the next test or
    // data row.
    void cleanup() { f.reset(); }

    void catalogueIsFetchedPageByPage() {
        const auto list = QCoro::waitFor(f->repository->getScriptList());
        QVERIFY(list.isSuccess());
        const int total = static_cast<int>(list.value().size());
        QVERIFY(total >= 45);
        const int pageSize = AssistantApiService::kMaxPageSize;
        // Rounds up to whole pages: 45 entries at 20 a page would give (45 + 19) / 20 = 3
        // requests. One request more or less means that a page was repeated or left out.
        QCOMPARE(f->server.requestCount(QStringLiteral("GET"), kList), (total + pageSize - 1) / pageSize);
        QCOMPARE(list.value().first().id, kDemo);
    }

    void aFailedPageFailsTheList() {
        // A single 500 is enough: the call must fail with the repository's own message rather than
        // return a shorter list.
        f->server.failNextWithStatus(kList, 500);
        const auto list = QCoro::waitFor(f->repository->getScriptList());
        QVERIFY(list.isFailure());
        QCOMPARE(list.failure()->message(), QStringLiteral("获取辅助列表失败"));
    }

    void myScriptsJoinTheCatalogue() {
        // Only the id is recorded and no package is installed, so isDownloaded below comes from
        // the local record and not from a file.
        f->local.addDownloadedScript(kDemo);
        const auto mine = QCoro::waitFor(f->repository->getMyScripts());
        QVERIFY(mine.isSuccess());
        QCOMPARE(mine.value().size(), 7);
        const ScriptModel demo = mine.value().first();
        QCOMPARE(demo.id, kDemo);
        QVERIFY(demo.isDownloaded);
        QCOMPARE(demo.status, ScriptStatus::purchased);
        QVERIFY(!demo.tags.isEmpty());

        f->server.resetRequestCounts();
        // The first call may have left the catalogue in memory. Without dropping it the second
        // call could be answered from there and never meet the 500.
        f->repository->invalidateCatalogue();
        f->server.failNextWithStatus(kList, 500);
        const auto partial = QCoro::waitFor(f->repository->getMyScripts());
        // The user's own list can still be loaded here, but entries without their catalogue
        // details must not pass for a complete answer.
        QVERIFY(partial.isFailure());
        QCOMPARE(partial.failure()->message(), QStringLiteral("辅助信息加载不完整，请检查网络后重试"));
    }

    void emptyOwnListSkipsCatalogue() {
        // Signs in as a second account after the one from init(); the checks below expect it to
        // own nothing.
        QCoro::waitFor(f->signIn(QStringLiteral("fresh001")));
        f->server.resetRequestCounts();
        const auto mine = QCoro::waitFor(f->repository->getMyScripts());
        QVERIFY(mine.isSuccess());
        QVERIFY(mine.value().isEmpty());
        // With no entries to complete there is nothing to look up, so the catalogue must not be
        // requested at all.
        QCOMPARE(f->server.requestCount(QStringLiteral("GET"), kList), 0);
    }

    void firstInstallStoresVerifiedPackage() {
        int started = 0;
        QList<UpdatePhase> phases;
        qint64 lastReceived = 0;
        const auto result = QCoro::waitFor(f->repository->checkAndUpdateVersion(
            kDemo, [&] { ++started; }, [&](UpdatePhase p) { phases << p; },
            [&](qint64 received, qint64) { lastReceived = received; }));
        // QVERIFY2 may evaluate its message even when the check passes, so failure() is
        // dereferenced only when there is one.
        QVERIFY2(result.isSuccess(),
                 qPrintable(result.isFailure() ? result.failure()->message() : QString()));
        // The value tells whether a package was installed; success with false means that the
        // installed one was already current.
        QVERIFY(result.value());
        QCOMPARE(started, 1);
        // The phase callback reports just this one step on a first install, and the list also
        // fixes that it comes once.
        QCOMPARE(phases, QList<UpdatePhase>{UpdatePhase::installing});
        QVERIFY(lastReceived > 0);
        const auto path = f->local.getScriptPath(kDemo);
        QVERIFY(path.has_value());
        QVERIFY(path->startsWith(f->downloader->userFolder(QStringLiteral("demo2026"))));
        QVERIFY(path->endsWith(QStringLiteral("-demo-assistant.exe")));
        QCOMPARE(QString::fromLatin1(fileMd5(*path)), f->server.packageMd5());
        QVERIFY(QFileInfo(*path).isExecutable());
        QVERIFY(!QFile::exists(*path + QStringLiteral(".tmp")));
        // The download record and the version code are written along with the file. Later checks
        // decide from them whether an update is due.
        QCOMPARE(f->local.getDownloadedScriptIds(), QStringList{kDemo});
        QCOMPARE(f->local.getVersionCode(kDemo), std::optional<qint64>(1));
        QCOMPARE(RecordingAnalytics::named(QStringLiteral("script_update_success")).size(), 1);
    }

    // Each row sets the installed version against two sources: the one in the list, where 0 means
    // unknown, and the one the download API reports, which is 1 plus the versions published. The
    // last two columns name the event expected and the value of its "result" or "source"
    // parameter.
    void versionDecisions_data() {
        QTest::addColumn<qint64>("installed");
        QTest::addColumn<qint64>("listed");
        QTest::addColumn<int>("published"); // versions published after the first install
        QTest::addColumn<bool>("updated");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("detail");
        QTest::newRow("all equal") << qint64(1) << qint64(1) << 0 << false << "script_version_check"
                                   << "match";
        QTest::newRow("list unknown") << qint64(1) << qint64(0) << 0 << false << "script_version_check"
                                      << "match";
        // The list claims 2 while the download API still reports 1, the installed version. The API
        // has the last word, so nothing is downloaded.
        QTest::newRow("stale list") << qint64(1) << qint64(2) << 0 << false << "script_version_check"
                                    << "match_after_list_mismatch";
        QTest::newRow("list shows newer") << qint64(1) << qint64(2) << 1 << true << "script_version_mismatch"
                                          << "list_api";
        // The list says nothing, so only the answer of the download API, now 2, reveals the
        // update.
        QTest::newRow("download api newer")
            << qint64(1) << qint64(0) << 1 << true << "script_version_mismatch"
            << "download_api";
    }
    void versionDecisions() {
        QFETCH(qint64, installed);
        QFETCH(qint64, listed);
        QFETCH(int, published);
        QFETCH(bool, updated);
        QFETCH(QString, event);
        QFETCH(QString, detail);
        // Puts a real package in place first; without it every row would turn into a first
        // install.
        QVERIFY(QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {})).isSuccess());
        f->local.saveVersionCode(kDemo, installed);
        for (int i = 0; i < published; ++i)
            QVERIFY(f->server.publishVersion(kDemo, QStringLiteral("1.%1.0").arg(i + 1)));
        // Set only after the first install, so that the install does not see the row's list
        // version.
        f->listVersionCode = listed;
        // The first install recorded events of its own, which would spoil the count of exactly one
        // below.
        RecordingAnalytics::events.clear();
        int callbacks = 0;
        const auto result = QCoro::waitFor(f->repository->checkAndUpdateVersion(
            kDemo, [&] { ++callbacks; }, [&](UpdatePhase) { ++callbacks; }, {}));
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value(), updated);
        const auto events = RecordingAnalytics::named(event);
        QCOMPARE(events.size(), 1);
        const QVariantMap p = events.first().parameters;
        if (updated) {
            // One call announces the start and one the installing phase. Without an update neither
            // callback may run.
            QCOMPARE(callbacks, 2);
            QCOMPARE(p.value(QStringLiteral("source")).toString(), detail);
            // The event carries the version from the source that gave the update away: the list's
            // own number for list_api, otherwise the 2 from the download API.
            QCOMPARE(p.value(QStringLiteral("latest_version")).toLongLong(),
                     detail == "list_api" ? listed : 2);
            QCOMPARE(f->local.getVersionCode(kDemo), std::optional<qint64>(1 + published));
            QVERIFY(!QFile::exists(*f->local.getScriptPath(kDemo) + QStringLiteral(".bak")));
        } else {
            QCOMPARE(callbacks, 0);
            QCOMPARE(p.value(QStringLiteral("result")).toString(), detail);
        }
    }

    void missingFileIsDownloadedAgain() {
        QVERIFY(QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {})).isSuccess());
        const QString path = *f->local.getScriptPath(kDemo);
        // Only the file goes; its path and version code stay recorded. The versions still match,
        // so the check has to look at the disk as well to notice that a download is needed.
        QVERIFY(QFile::remove(path));
        const auto result = QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {}));
        QVERIFY(result.isSuccess());
        QVERIFY(result.value());
        QCOMPARE(QString::fromLatin1(fileMd5(path)), f->server.packageMd5());
    }

    void downloadRetriesThenSucceeds() {
        const auto info = QCoro::waitFor(f->assistantApi->getDownloadUrl(kDemo));
        QVERIFY(info.isSuccess() && info.value());
        // Faults and counts go by the path alone, so host and query are cut off the download
        // address.
        const QString packagePath = QUrl(info.value()->downloadUrl).path();
        // Three failures use up the first attempt and two retries; the third retry gets the
        // package, which makes the four GET requests checked below.
        f->server.failNextWithStatus(packagePath, 503, 3);
        // The test does not create the "retry" folder, so the download has to.
        const QString temp = f->dir.filePath(QStringLiteral("retry/pkg.exe.tmp"));
        // The checksum is passed in upper case, while the one computed from the file is lower
        // case: the comparison must ignore case.
        const auto result = QCoro::waitFor(f->repository->downloadWithRetry(
            f->server.packageMd5().toUpper(), {}, temp, info.value()->downloadUrl));
        QVERIFY(result.isSuccess());
        QCOMPARE(f->server.requestCount(QStringLiteral("GET"), packagePath), 4);
        QCOMPARE(QString::fromLatin1(fileMd5(temp)), f->server.packageMd5());
    }

    void exhaustedRetriesReportTheLastFailure() {
        const auto info = QCoro::waitFor(f->assistantApi->getDownloadUrl(kDemo));
        QVERIFY(info.isSuccess() && info.value());
        const QString temp = f->dir.filePath(QStringLiteral("retry/pkg.exe.tmp"));
        const auto result = QCoro::waitFor(f->repository->downloadWithRetry(
            QStringLiteral("00000000000000000000000000000000"), {}, temp, info.value()->downloadUrl));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure()->kind(), FailureKind::Update);
        QCOMPARE(result.failure()->code(), std::optional<int>(5002));
        // The count covers the repeats only, so 3 retries go with 4 requests.
        QCOMPARE(result.failure()->retryCount(), 3);
        QCOMPARE(f->server.requestCount(QStringLiteral("GET"), QUrl(info.value()->downloadUrl).path()), 4);
    }

    void failedDownloadLeavesInstalledPackage() {
        QVERIFY(QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {})).isSuccess());
        const QString path = *f->local.getScriptPath(kDemo);
        QVERIFY(f->server.publishVersion(kDemo, QStringLiteral("1.1.0")));
        const auto info = QCoro::waitFor(f->assistantApi->getDownloadUrl(kDemo));
        // Four failures cover the first attempt and all three retries; with one fewer the last
        // retry would succeed.
        f->server.failNextWithStatus(QUrl(info.value()->downloadUrl).path(), 500, 4);
        RecordingAnalytics::events.clear();
        const auto result = QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {}));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure()->retryCount(), 3);
        QCOMPARE(QString::fromLatin1(fileMd5(path)), f->server.packageMd5());
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
        // The version code must not run ahead of the file: if it already named the new version,
        // the next check would take the old package for current.
        QCOMPARE(f->local.getVersionCode(kDemo), std::optional<qint64>(1));
        const auto fail = RecordingAnalytics::named(QStringLiteral("script_download_fail"));
        QCOMPARE(fail.size(), 1);
        QCOMPARE(fail.first().parameters.value(QStringLiteral("retry_count")).toInt(), 3);
        QCOMPARE(RecordingAnalytics::named(QStringLiteral("script_update_fail")).size(), 1);
    }

    void missingDownloadInfoFailsTheCheck() {
        // The repository has to pass code 3001 on unchanged, but wraps the failure as a
        // VersionCheck one and puts its own text before the reason.
        f->server.failNextWithCode(QStringLiteral("/api/v1/assistants/%1/download").arg(kDemo), 3001);
        const auto result = QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {}));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure()->kind(), FailureKind::VersionCheck);
        QVERIFY(result.failure()->message().startsWith(QStringLiteral("获取版本信息失败: ")));
        QCOMPARE(result.failure()->code(), std::optional<int>(3001));
    }

    void deleteRetiresThePackage() {
        QVERIFY(QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {})).isSuccess());
        const QString path = *f->local.getScriptPath(kDemo);
        QVERIFY(QCoro::waitFor(f->repository->deleteScript(kDemo)).isSuccess());
        // The path is free as soon as the call returns, because the package is renamed first and
        // its removal does not hold up the answer.
        QVERIFY(!QFile::exists(path));
        QVERIFY(!f->local.getScriptPath(kDemo));
        QVERIFY(f->local.getDownloadedScriptIds().isEmpty());
        QVERIFY(!f->local.getVersionCode(kDemo));
        // The renamed file is removed in the background, and its record with it.
        QTRY_VERIFY(f->local.getPendingDeleteRecords().isEmpty());
        // Looks at the whole folder, so a renamed file left behind under its new name would be
        // found too.
        QTRY_COMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 0);
        const auto mine = QCoro::waitFor(f->repository->getMyScripts());
        QVERIFY(mine.isSuccess());
        // The list comes from the server again, which shows that the deletion reached the account
        // and not just the local records.
        QVERIFY(std::none_of(mine.value().cbegin(), mine.value().cend(),
                             [](const ScriptModel& s) { return s.id == kDemo; }));
    }

    void deleteWithMissingFileStillSucceeds() {
        // Records a path at which no file was ever written. There is nothing to rename, so no
        // pending record may be left, while the other records still have to go.
        f->local.saveScriptPath(QStringLiteral("isle-farm"), f->dir.filePath(QStringLiteral("gone.exe")));
        f->local.addDownloadedScript(QStringLiteral("isle-farm"));
        QVERIFY(QCoro::waitFor(f->repository->deleteScript(QStringLiteral("isle-farm"))).isSuccess());
        QVERIFY(!f->local.getScriptPath(QStringLiteral("isle-farm")));
        QVERIFY(f->local.getPendingDeleteRecords().isEmpty());
        QVERIFY(f->local.getDownloadedScriptIds().isEmpty());
    }

    void deleteRefusedByServerKeepsEverything() {
        QVERIFY(QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {})).isSuccess());
        const QString path = *f->local.getScriptPath(kDemo);
        // The refusal has to arrive before anything local is touched: file and recorded path must
        // both be as they were, so that the package stays usable.
        f->server.failNextWithCode(QStringLiteral("/api/v1/users/me/assistants/%1").arg(kDemo), 9001);
        QVERIFY(QCoro::waitFor(f->repository->deleteScript(kDemo)).isFailure());
        QVERIFY(QFile::exists(path));
        QCOMPARE(f->local.getScriptPath(kDemo), std::optional(path));
    }

private:
    std::unique_ptr<LifecycleFixture> f;
};

QTEST_GUILESS_MAIN(TestScriptRepository)
#include "tst_scriptrepository.moc"
