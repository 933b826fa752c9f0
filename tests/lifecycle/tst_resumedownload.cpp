#include "LifecycleFixture.h"
#include "lifecycle/PackageMaintenance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <optional>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kDemo = QStringLiteral("demo-assistant");
constexpr qint64 kPackageSize = 6 << 20;
constexpr qint64 kNewPackageSize = 5 << 20;

bool writeRandomFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 i = 0; i < size / block.size(); ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

QByteArray fileMd5(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return h.result().toHex();
}

// Runs a download on its own and keeps its answer where the test can look at it.
QCoro::Task<> answerInto(QCoro::Task<VoidResult> call, std::optional<VoidResult>* answer) {
    *answer = co_await std::move(call);
}

} // namespace

// Downloads that break off half-way, against the reference server's cut fault.
class TestResumeDownload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(m_packageDir.isValid());
        m_package = m_packageDir.filePath(QStringLiteral("big-package.exe"));
        m_newPackage = m_packageDir.filePath(QStringLiteral("new-package.exe"));
        QVERIFY(writeRandomFile(m_package, kPackageSize));
        QVERIFY(writeRandomFile(m_newPackage, kNewPackageSize));
    }

    void init() {
        RecordingAnalytics::install();
        devserver::DevServerOptions options;
        options.packageFile = m_package;
        f = std::make_unique<LifecycleFixture>(options);
        QString error;
        QVERIFY2(f->start(&error), qPrintable(error));
        QCoro::waitFor(f->signIn());
        const auto info = QCoro::waitFor(f->assistantApi->getDownloadUrl(kDemo));
        QVERIFY(info.isSuccess() && info.value());
        m_url = info.value()->downloadUrl;
        m_path = QUrl(m_url).path();
        m_temp = f->dir.filePath(QStringLiteral("resume/pkg.exe.tmp"));
    }
    void cleanup() { f.reset(); }

    void cutAt40PercentResumesAndVerifies() {
        f->server.cutNextDownload(m_path, 0.4);
        QList<qint64> received;
        qint64 lastTotal = 0;
        bool onCallersThread = true;
        const auto result = QCoro::waitFor(f->downloader->downloadWithChecksum(
            f->server.packageMd5(),
            [&](qint64 r, qint64 t) {
                received << r;
                lastTotal = t;
                onCallersThread = onCallersThread && QThread::currentThread() == thread();
            },
            m_temp, m_url));
        QVERIFY2(result.isSuccess(),
                 qPrintable(result.isFailure() ? result.failure()->message() : QString()));
        QCOMPARE(QString::fromLatin1(fileMd5(m_temp)), f->server.packageMd5());
        // One cut answer and one Range answer for the rest, which repeats (almost) nothing.
        QCOMPARE(f->server.requestCount(QStringLiteral("GET"), m_path), 2);
        const qint64 fetchedTwice = f->server.fileBytesServed(m_path) - kPackageSize;
        QVERIFY2(fetchedTwice >= 0 && fetchedTwice <= 64 * 1024, qPrintable(QString::number(fetchedTwice)));
        // Progress runs on across the resume, never back to zero, and ends at the whole size.
        QVERIFY(!received.isEmpty());
        QVERIFY(std::is_sorted(received.cbegin(), received.cend()));
        QCOMPARE(received.last(), kPackageSize);
        QCOMPARE(lastTotal, kPackageSize);
        QVERIFY(onCallersThread);
    }

    void closingTheDownloaderAnswersItsDownload_data() {
        QTest::addColumn<bool>("cut");
        QTest::newRow("waiting for the answer") << false;
        QTest::newRow("pausing before a resume") << true;
    }
    void closingTheDownloaderAnswersItsDownload() {
        // Quitting closes the downloader while a download may run: its caller hears at once that the
        // download failed, without waiting out the server or the resume pause, and destroying the
        // downloader afterwards waits for nothing either.
        QFETCH(bool, cut);
        if (cut)
            f->server.cutNextDownload(m_path, 0.4, 4);
        else
            f->server.delayNext(m_path, 60000);
        DownloaderTimings timings;
        timings.resumeWaitMs = 60000;
        auto downloader =
            std::make_unique<ScriptDownloader>(f->dir.filePath(QStringLiteral("own")), f->settings, timings);
        qint64 received = 0;
        std::optional<VoidResult> answer;
        answerInto(
            downloader->downloadWithChecksum(
                f->server.packageMd5(), [&received](qint64 r, qint64) { received = r; }, m_temp, m_url),
            &answer);
        if (cut)
            QTRY_COMPARE(received, qint64(0.4 * kPackageSize));
        else
            QTRY_VERIFY(QFile::exists(m_temp));
        QElapsedTimer timer;
        timer.start();
        downloader->close();
        QVERIFY(answer.has_value());
        QVERIFY(answer->isFailure());
        QCOMPARE(answer->failure()->kind(), FailureKind::Network);
        downloader.reset();
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(QFileInfo(m_temp).size(), cut ? qint64(0.4 * kPackageSize) : 0);
    }

    void threeFailedResumesKeepThePartForTheNextAttempt() {
        // Every answer breaks off at 40 %: the first delivers 40 %, the three resumes nothing more.
        f->server.cutNextDownload(m_path, 0.4, 4);
        const auto single =
            QCoro::waitFor(f->downloader->downloadWithChecksum(f->server.packageMd5(), {}, m_temp, m_url));
        QVERIFY(single.isFailure());
        QCOMPARE(single.failure()->kind(), FailureKind::Network);
        QCOMPARE(f->server.requestCount(QStringLiteral("GET"), m_path), 4);
        QCOMPARE(QFileInfo(m_temp).size(), qint64(0.4 * kPackageSize));
        QVERIFY(f->downloader->keepsPartialDownload(m_temp));

        // The retry loop's next attempt asks for the rest only, and the whole file verifies.
        f->server.resetRequestCounts();
        QList<qint64> received;
        const auto retried = QCoro::waitFor(f->repository->downloadWithRetry(
            f->server.packageMd5(), [&received](qint64 r, qint64) { received << r; }, m_temp, m_url));
        QVERIFY(retried.isSuccess());
        QCOMPARE(f->server.requestCount(QStringLiteral("GET"), m_path), 1);
        QCOMPARE(f->server.fileBytesServed(m_path), kPackageSize - qint64(0.4 * kPackageSize));
        QCOMPARE(QString::fromLatin1(fileMd5(m_temp)), f->server.packageMd5());
        QVERIFY(!f->downloader->keepsPartialDownload(m_temp));
        // Progress goes on from the kept part.
        QVERIFY(!received.isEmpty());
        QVERIFY(received.first() >= qint64(0.4 * kPackageSize));
        QCOMPARE(received.last(), kPackageSize);
    }

    // A part kept from a failed download is continued only when it is the start of the file the server
    // serves now; otherwise it goes and the download starts over from the first byte.
    void keptPartIsContinuedOnlyWhenItFits_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("continued");
        QTest::newRow("same package") << "" << true;
        QTest::newRow("another version") << "version" << false;
        QTest::newRow("server ignores the range") << "no-range" << false;
        QTest::newRow("same checksum, another length") << "length" << false;
    }
    void keptPartIsContinuedOnlyWhenItFits() {
        QFETCH(QString, change);
        QFETCH(bool, continued);
        const QString md5 = f->server.packageMd5();
        f->server.cutNextDownload(m_path, 0.4, 4);
        QVERIFY(QCoro::waitFor(f->downloader->downloadWithChecksum(md5, {}, m_temp, m_url)).isFailure());
        QVERIFY(f->downloader->keepsPartialDownload(m_temp));
        const qint64 kept = QFileInfo(m_temp).size();
        QCOMPARE(kept, qint64(0.4 * kPackageSize));

        QString url = m_url;
        QString expected = md5;
        QString served = md5; // the file the server serves now
        if (change == QLatin1String("version") || change == QLatin1String("length")) {
            QVERIFY(f->server.publishVersion(kDemo, QStringLiteral("2.0.0"), -1, m_newPackage));
            const auto info = QCoro::waitFor(f->assistantApi->getDownloadUrl(kDemo));
            QVERIFY(info.isSuccess() && info.value());
            url = info.value()->downloadUrl;
            QCOMPARE(QUrl(url).path(), m_path);
            served = QString::fromLatin1(fileMd5(m_newPackage));
            // "length": the server changed its file under the old description.
            if (change == QLatin1String("version"))
                expected = served;
        }
        if (change == QLatin1String("no-range"))
            f->server.ignoreNextRange(m_path);
        f->server.resetRequestCounts();
        // Through the retry loop, as the client downloads: a request that meets a connection the server has
        // just closed costs an attempt, not the test.
        const auto result = QCoro::waitFor(f->repository->downloadWithRetry(expected, {}, m_temp, url));
        QCOMPARE(result.isSuccess(), expected == served);
        // The file is exactly what the server serves now: never the kept part of another file.
        QCOMPARE(QString::fromLatin1(fileMd5(m_temp)), served);
        const qint64 size = QFileInfo(m_temp).size();
        if (continued) {
            QCOMPARE(f->server.requestCount(QStringLiteral("GET"), m_path), 1);
            QCOMPARE(f->server.fileBytesServed(m_path), size - kept);
        } else {
            QVERIFY(f->server.fileBytesServed(m_path) >= size);
        }
    }

    // An update cut again and again fails, keeps the installed package working and the part that arrived;
    // the user's retry asks for the rest only and installs the new package once it verifies (checksum and,
    // with a publisher key, signature over the whole file).
    void failedUpdateIsContinuedByTheRetry_data() {
        QTest::addColumn<bool>("withSignature");
        QTest::newRow("checksum") << false;
        QTest::newRow("checksum and signature") << true;
    }
    void failedUpdateIsContinuedByTheRetry() {
        QFETCH(bool, withSignature);
        if (withSignature) {
            f.reset();
            devserver::DevServerOptions options;
            options.packageFile = m_package;
            f = std::make_unique<LifecycleFixture>(options);
            f->trustServerKey = true;
            QString error;
            QVERIFY2(f->start(&error), qPrintable(error));
            QCoro::waitFor(f->signIn());
            QVERIFY(f->downloader->publisherKeys().isRequired());
        }
        QVERIFY(QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {})).isSuccess());
        const QString installed = *f->local.getScriptPath(kDemo);
        const QString temp = installed + QStringLiteral(".tmp");
        QVERIFY(f->server.publishVersion(kDemo, QStringLiteral("2.0.0"), -1, m_newPackage));
        const QString newMd5 = QString::fromLatin1(fileMd5(m_newPackage));

        // Every answer breaks off at 40 % of the file: all four attempts fail.
        f->server.cutNextDownload(m_path, 0.4, 100);
        const auto failed = QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {}));
        QVERIFY(failed.isFailure());
        QCOMPARE(failed.failure()->message(), QStringLiteral("下载失败，请检查网络后重试"));
        QCOMPARE(fileMd5(installed), fileMd5(m_package));
        QCOMPARE(QFileInfo(temp).size(), qint64(0.4 * kNewPackageSize));
        QVERIFY(f->downloader->keepsPartialDownload(temp));

        f->server.clearFaults();
        f->server.resetRequestCounts();
        const auto retried = QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {}));
        QVERIFY2(retried.isSuccess(),
                 qPrintable(retried.isFailure() ? retried.failure()->message() : QString()));
        QCOMPARE(f->server.requestCount(QStringLiteral("GET"), m_path), 1);
        QCOMPARE(f->server.fileBytesServed(m_path), kNewPackageSize - qint64(0.4 * kNewPackageSize));
        QCOMPARE(QString::fromLatin1(fileMd5(installed)), newMd5);
        QVERIFY(!QFile::exists(temp));
        QVERIFY(!f->downloader->keepsPartialDownload(temp));
    }

    // A kept part whose package turns out wrong over the whole file is not kept: the next attempt
    // downloads it whole.
    void keptPartThatFailsTheChecksumGoes() {
        f->server.cutNextDownload(m_path, 0.4, 4);
        QVERIFY(QCoro::waitFor(f->downloader->downloadWithChecksum(f->server.packageMd5(), {}, m_temp, m_url))
                    .isFailure());
        // Bytes of the kept part change on disk, its length stays.
        {
            QFile part(m_temp);
            QVERIFY(part.open(QIODevice::ReadWrite));
            QVERIFY(part.seek(1000));
            QVERIFY(part.write(QByteArray(100, 'x')) == 100);
        }
        f->server.resetRequestCounts();
        const auto result =
            QCoro::waitFor(f->repository->downloadWithRetry(f->server.packageMd5(), {}, m_temp, m_url));
        QVERIFY(result.isSuccess());
        // The rest, then the whole file after the checksum failed.
        QCOMPARE(f->server.requestCount(QStringLiteral("GET"), m_path), 2);
        QCOMPARE(f->server.fileBytesServed(m_path), kPackageSize - qint64(0.4 * kPackageSize) + kPackageSize);
        QCOMPARE(QString::fromLatin1(fileMd5(m_temp)), f->server.packageMd5());
    }

    void resumedUpdateInstallsVerifiedPackage() {
        f->server.cutNextDownload(m_path, 0.4);
        const auto result = QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {}));
        QVERIFY2(result.isSuccess(),
                 qPrintable(result.isFailure() ? result.failure()->message() : QString()));
        const QString installed = *f->local.getScriptPath(kDemo);
        QCOMPARE(QString::fromLatin1(fileMd5(installed)), f->server.packageMd5());
        QVERIFY(!QFile::exists(installed + QStringLiteral(".tmp")));
    }

    void startupRepairKeepsTheFileOfARunningDownload() {
        // Repairs also run right after sign-in, possibly while a download is under way.
        const QString temp = QDir(f->downloader->userFolder(f->local.currentUsername()))
                                 .filePath(QStringLiteral("pkg-demo.exe.tmp"));
        f->server.delayNext(m_path, 300);
        bool finished = false;
        VoidResult result;
        const DownloadProgress noProgress;
        auto run = [&]() -> QCoro::Task<> {
            result =
                co_await f->downloader->downloadWithChecksum(f->server.packageMd5(), noProgress, temp, m_url);
            finished = true;
        };
        auto task = run();
        QTRY_VERIFY(QFile::exists(temp));
        PackageMaintenance::runRepairs(f->local, *f->downloader);
        QVERIFY(QFile::exists(temp));
        QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
        QVERIFY(result.isSuccess());
        QCOMPARE(QString::fromLatin1(fileMd5(temp)), f->server.packageMd5());
    }

    void repairsKeepAPartKeptForTheRetry() {
        // Repairs also run right after sign-in: the part a failed download keeps for the retry stays.
        const QString temp = QDir(f->downloader->userFolder(f->local.currentUsername()))
                                 .filePath(QStringLiteral("pkg-demo.exe.tmp"));
        f->server.cutNextDownload(m_path, 0.4, 4);
        QVERIFY(QCoro::waitFor(f->downloader->downloadWithChecksum(f->server.packageMd5(), {}, temp, m_url))
                    .isFailure());
        PackageMaintenance::runRepairs(f->local, *f->downloader);
        QCOMPARE(QFileInfo(temp).size(), qint64(0.4 * kPackageSize));
        // Once the part is given up, the repairs take it.
        f->downloader->cleanupTempFile(temp);
        QFile stale(temp);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        PackageMaintenance::runRepairs(f->local, *f->downloader);
        QVERIFY(!QFile::exists(temp));
    }

private:
    QTemporaryDir m_packageDir;
    QString m_package;
    QString m_newPackage;
    std::unique_ptr<LifecycleFixture> f;
    QString m_url;
    QString m_path;
    QString m_temp;
};

QTEST_GUILESS_MAIN(TestResumeDownload)
#include "tst_resumedownload.moc"
