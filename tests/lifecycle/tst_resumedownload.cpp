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
        QFile file(m_package);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 i = 0; i < kPackageSize / block.size(); ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            file.write(block);
        }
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

    void threeFailedResumesStartOverFromZero() {
        // Every answer breaks off at 40 %: the first delivers 40 %, the three resumes nothing more.
        f->server.cutNextDownload(m_path, 0.4, 4);
        const auto single =
            QCoro::waitFor(f->downloader->downloadWithChecksum(f->server.packageMd5(), {}, m_temp, m_url));
        QVERIFY(single.isFailure());
        QCOMPARE(single.failure()->kind(), FailureKind::Network);
        QCOMPARE(f->server.requestCount(QStringLiteral("GET"), m_path), 4);

        // The retry loop's next attempt starts from zero and gets the whole file in one answer.
        f->server.resetRequestCounts();
        f->server.cutNextDownload(m_path, 0.4, 4);
        const auto retried =
            QCoro::waitFor(f->repository->downloadWithRetry(f->server.packageMd5(), {}, m_temp, m_url));
        QVERIFY(retried.isSuccess());
        QCOMPARE(f->server.requestCount(QStringLiteral("GET"), m_path), 5);
        QCOMPARE(f->server.fileBytesServed(m_path), qint64(0.4 * kPackageSize) + kPackageSize);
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

private:
    QTemporaryDir m_packageDir;
    QString m_package;
    std::unique_ptr<LifecycleFixture> f;
    QString m_url;
    QString m_path;
    QString m_temp;
};

QTEST_GUILESS_MAIN(TestResumeDownload)
#include "tst_resumedownload.moc"
