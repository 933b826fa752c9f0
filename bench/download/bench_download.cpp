// Throughput of the package downloader (HTTPS download with MD5 computed while streaming) against
// curl followed by md5sum on the same file from the same reference server, in the same run.
// Prints "ratio = downloader throughput / baseline throughput"; the goal is at least 0.9.
//
// Usage: bench_download [size in MiB, default 256]

#include "catalogue/AssistantApiService.h"
#include "core/EventBus.h"
#include "devserver/DevServer.h"
#include "lifecycle/ScriptDownloader.h"
#include "net/ApiClient.h"
#include "net/TokenManager.h"
#include "platform/SecureDataService.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

using namespace tarnwick;

namespace {

QString makePackage(const QString& path, qint64 megabytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 i = 0; i < megabytes; ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        md5.addData(block);
        f.write(block);
    }
    return QString::fromLatin1(md5.result().toHex());
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("package.exe"));
    std::printf("preparing a %lld MiB package...\n", static_cast<long long>(megabytes));
    const QString expectedMd5 = makePackage(package, megabytes);

    // The server gets its own thread so that it never competes with the client under test for the loop.
    QThread serverThread;
    serverThread.start();
    devserver::DevServerOptions options;
    options.packageFile = package;
    auto* server = new devserver::DevServer(options);
    server->moveToThread(&serverThread);
    bool started = false;
    QString error;
    devserver::TokenPair tokens;
    QMetaObject::invokeMethod(
        server,
        [&] {
            started = server->start(&error);
            if (started)
                tokens = server->issueTokens(QString::fromLatin1(devserver::DevServer::demoUsername));
        },
        Qt::BlockingQueuedConnection);
    if (!started) {
        std::fprintf(stderr, "server failed: %s\n", qPrintable(error));
        return 1;
    }

    MemorySecureDataService storage;
    TokenManager tokenManager(storage);
    QCoro::waitFor(tokenManager.saveTokens(tokens.accessToken, std::nullopt, tokens.refreshToken));
    EventBus bus;
    ApiSettings settings;
    settings.baseUrl = server->baseUrl().toString();
    settings.caFile = server->caFilePath();
    ApiClient client(bus, tokenManager, settings);
    AssistantApiService api(client);
    auto downloadUrl = [&]() -> QString {
        const auto info = QCoro::waitFor(api.getDownloadUrl(QStringLiteral("demo-assistant")));
        if (info.isFailure() || !info.value())
            return {};
        return ScriptDownloader(dir.path(), settings).absoluteUrl(info.value()->downloadUrl);
    };

    // Baseline: curl to a file, then md5sum of that file.
    const QString baselineFile = dir.filePath(QStringLiteral("curl.bin"));
    const QString curlUrl = downloadUrl();
    QElapsedTimer baselineTimer;
    baselineTimer.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--cacert"), settings.caFile,
                                        QStringLiteral("-o"), baselineFile, curlUrl});
    curl.waitForFinished(-1);
    QProcess md5sum;
    md5sum.start(QStringLiteral("md5sum"), {baselineFile});
    md5sum.waitForFinished(-1);
    const qint64 baselineMs = baselineTimer.elapsed();
    const QString baselineMd5 = QString::fromLatin1(md5sum.readAllStandardOutput().left(32));
    QFile::remove(baselineFile);
    if (curl.exitCode() != 0 || baselineMd5 != expectedMd5) {
        std::fprintf(stderr, "baseline failed: %s\n", curl.readAllStandardError().constData());
        return 1;
    }

    // The downloader: one attempt of downloadWithChecksum, MD5 computed while streaming.
    ScriptDownloader downloader(dir.path(), settings);
    const QString url = downloadUrl();
    QElapsedTimer timer;
    timer.start();
    const auto result = QCoro::waitFor(
        downloader.downloadWithChecksum(expectedMd5, {}, dir.filePath(QStringLiteral("pkg.exe.tmp")), url));
    const qint64 ownMs = timer.elapsed();
    if (result.isFailure()) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(result.failure()->message()));
        return 1;
    }

    const double mib = static_cast<double>(megabytes);
    const double own = mib * 1000.0 / static_cast<double>(qMax<qint64>(ownMs, 1));
    const double baseline = mib * 1000.0 / static_cast<double>(qMax<qint64>(baselineMs, 1));
    std::printf("downloader (HTTPS + MD5 while streaming): %lld ms, %.1f MiB/s\n",
                static_cast<long long>(ownMs), own);
    std::printf("baseline (curl + md5sum):                  %lld ms, %.1f MiB/s\n",
                static_cast<long long>(baselineMs), baseline);
    std::printf("ratio = %.2f\n", own / baseline);

    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
