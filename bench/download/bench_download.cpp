// The package downloader (HTTPS on a download thread of its own, MD5 and file written while streaming)
// against the one-pass pipe `curl | tee file | md5sum` fetching the same file from the same reference
// server, in alternating rounds of one run. While the downloader runs, its progress drives the real
// my-assistants card in a shown window, as the assistant-control state does during an update: every
// progress report records the speed and binds the card again with the new "updating" status (progress
// ring, percentage, speed and time left), and the card repaints. Per round and as min / median / max it
// prints:
//   - throughput ratio = downloader MiB/s ÷ pipe MiB/s            (goal ≥ 0.9)
//   - the longest UI-thread stall while the downloader runs and the card shows its progress, seen by a
//     1 ms timer on that thread                                                                  (< 50 ms)
//   - the client's peak memory growth during the download (VmHWM reset before each round)     (< 16 MiB)
// and, to read those against the machine: the same probe's longest gap while the loop idles during the
// pipe round, and the CPU seconds per GiB of the client's threads (the in-process server's thread left
// out) and of the pipe's processes.
//
// Usage: bench_download [--size MiB (1024)] [--rounds N (3)] [--load K (0)]
//   --load K keeps K busy-looping processes running during the rounds (the loaded figure).
// The window is drawn offscreen unless QT_QPA_PLATFORM says otherwise.

#include "../common/BenchSupport.h"

#include "catalogue/AssistantApiService.h"
#include "control/AssistantControlStatus.h"
#include "core/EventBus.h"
#include "devserver/DevServer.h"
#include "lifecycle/DownloadSpeedTracker.h"
#include "lifecycle/ScriptDownloader.h"
#include "net/ApiClient.h"
#include "net/TokenManager.h"
#include "platform/SecureDataService.h"
#include "ui/kit/Theme.h"
#include "ui/pages/myassistants/MyAssistCard.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace tarnwick;

using namespace tarnwick::bench;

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

// A "VmRSS:" style line of /proc/self/status, in KiB.
qint64 statusKiB(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// CPU seconds used so far by this process's threads: all but `leaveOutTid` (the server's), or only
// `onlyTid` when that is given.
double threadsCpuSeconds(qint64 leaveOutTid, qint64 onlyTid = 0) {
    double ticks = 0;
    const QStringList tids =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& tid : tids) {
        if (tid.toLongLong() == leaveOutTid || (onlyTid && tid.toLongLong() != onlyTid))
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Fields after the command name: state is field 3, utime 14, stime 15.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            ticks += fields.at(11).toDouble() + fields.at(12).toDouble();
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resets the peak resident size (VmHWM) to the current one.
void resetPeakMemory() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Records the largest gap between the ticks of a 1 ms timer on the thread it lives on.
class StallProbe {
public:
    StallProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestNs = std::max(m_longestNs, m_sinceTick.nsecsElapsed());
            m_sinceTick.restart();
        });
    }
    void start() {
        m_longestNs = 0;
        m_sinceTick.start();
        m_timer.start();
    }
    double stopMs() {
        m_timer.stop();
        m_longestNs = std::max(m_longestNs, m_sinceTick.nsecsElapsed());
        return double(m_longestNs) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longestNs = 0;
};

// Counts the paint events of a widget and its children.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* root)
        : m_root(root) {
        qApp->installEventFilter(this);
    }
    int take() { return std::exchange(m_count, 0); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == m_root || m_root->isAncestorOf(static_cast<QWidget*>(watched))))
            ++m_count;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_root;
    int m_count = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    printLoad();
    const QStringList args = app.arguments();
    const qint64 megabytes = option(args, QStringLiteral("--size"), 1024);
    const int rounds = int(std::max<qint64>(1, option(args, QStringLiteral("--rounds"), 3)));
    const int load = int(option(args, QStringLiteral("--load"), 0));

    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("package.exe"));
    std::printf("preparing a %lld MiB package...\n", static_cast<long long>(megabytes));
    std::fflush(stdout);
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
    qint64 serverTid = 0;
    QMetaObject::invokeMethod(
        server,
        [&] {
            serverTid = gettid();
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
    ScriptDownloader downloader(dir.path(), settings);
    auto downloadUrl = [&]() -> QString {
        const auto info = QCoro::waitFor(api.getDownloadUrl(QStringLiteral("demo-assistant")));
        if (info.isFailure() || !info.value())
            return {};
        return downloader.absoluteUrl(info.value()->downloadUrl);
    };

    // The my-assistants card of the assistant being updated, in a window of the client's size.
    Theme::instance().install();
    QWidget window;
    window.setObjectName(QStringLiteral("PageBackground"));
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    auto* card = new MyAssistCard(&window);
    card->setFixedSize(300, 260);
    layout->addWidget(card, 0, Qt::AlignLeft | Qt::AlignTop);
    ScriptModel script;
    script.id = QStringLiteral("demo-assistant");
    script.name = QStringLiteral("星梭示例助手");
    script.description = QStringLiteral("自动完成每日委托，支持定时运行与失败重试。");
    script.version = QStringLiteral("1.0.0");
    script.status = ScriptStatus::purchased;
    script.isDownloaded = true;
    card->bind(script, std::nullopt, false, false);
    window.show();
    PaintCount cardPaints(card);

    // One HEAD request through the downloader's own network stack first, so that its one-time set-up (the
    // HTTP thread, TLS) is not counted as growth during the first round's download.
    QCoro::waitFor(downloader.computeLocalPath(downloadUrl(), QStringLiteral("demo-assistant"),
                                               QStringLiteral("bench"), std::nullopt));

    std::vector<std::unique_ptr<QProcess>> burners;
    for (int i = 0; i < load; ++i) {
        auto burner = std::make_unique<QProcess>();
        burner->start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        burner->waitForStarted();
        burners.push_back(std::move(burner));
    }
    std::printf("%d rounds of %lld MiB, %d busy processes beside\n", rounds,
                static_cast<long long>(megabytes), load);

    const QString pipeFile = dir.filePath(QStringLiteral("curl.bin"));
    const QString tempFile = dir.filePath(QStringLiteral("pkg.exe.tmp"));
    const double mib = double(megabytes);
    std::vector<double> ratios, ownRates, pipeRates, stalls, idleStalls, growths, ownCpu, uiCpu, pipeCpu;
    bool failed = false;

    // The pipe runs while this thread only spins its loop with the same 1 ms probe: what the probe sees then
    // is the machine's own scheduling delay, the floor under the downloader's stall figure.
    auto runPipe = [&](double* idleStallMs, double* cpuSeconds) -> qint64 {
        const QString url = downloadUrl();
        QProcess pipe;
        QEventLoop loop;
        QObject::connect(&pipe, &QProcess::finished, &loop, &QEventLoop::quit);
        StallProbe probe;
        const double childrenBefore = childrenCpuSeconds();
        QElapsedTimer timer;
        probe.start();
        timer.start();
        pipe.start(QStringLiteral("/bin/bash"),
                   {QStringLiteral("-c"),
                    QStringLiteral("set -o pipefail; curl -sS --cacert \"$1\" \"$2\" | "
                                   "tee \"$3\" | md5sum"),
                    QStringLiteral("pipe"), settings.caFile, url, pipeFile});
        loop.exec();
        const qint64 ms = timer.elapsed();
        *idleStallMs = probe.stopMs();
        *cpuSeconds = childrenCpuSeconds() - childrenBefore;
        const QString md5 = QString::fromLatin1(pipe.readAllStandardOutput().left(32));
        QFile::remove(pipeFile);
        if (pipe.exitCode() != 0 || md5 != expectedMd5) {
            std::fprintf(stderr, "pipe failed: %s\n", pipe.readAllStandardError().constData());
            return -1;
        }
        return ms;
    };
    auto runOwn = [&](double* stallMs, double* growthMiB, double* cpuSeconds, double* uiCpuSeconds,
                      int* progressReports, int* repaints) -> qint64 {
        const QString url = downloadUrl();
        StallProbe probe;
        resetPeakMemory();
        const qint64 before = statusKiB("VmRSS:");
        const double cpuBefore = threadsCpuSeconds(serverTid);
        const double uiBefore = threadsCpuSeconds(serverTid, getpid());
        // What the assistant-control state does with each progress report, and the card bound again.
        auto tracker = std::make_shared<DownloadSpeedTracker>();
        UpdatingStatus status{.startTime = QDateTime::currentDateTime(), .phase = UpdatePhase::downloading};
        card->bind(script, AssistantControlStatus(status), false, false);
        cardPaints.take();
        const DownloadProgress onProgress = [&, tracker](qint64 received, qint64 total) {
            tracker->record(received);
            if (total >= 1) {
                status.progress = std::clamp(double(received) / double(total), 0.0, 1.0);
                status.totalBytes = total;
            }
            status.downloadedBytes = received;
            status.speedBytesPerSec = tracker->speedBytesPerSec();
            status.remainingSeconds = tracker->estimateRemainingSeconds(received, total);
            card->bind(script, AssistantControlStatus(status), false, false);
            ++*progressReports;
        };
        QElapsedTimer timer;
        probe.start();
        timer.start();
        const auto result =
            QCoro::waitFor(downloader.downloadWithChecksum(expectedMd5, onProgress, tempFile, url));
        const qint64 ms = timer.elapsed();
        *stallMs = probe.stopMs();
        *cpuSeconds = threadsCpuSeconds(serverTid) - cpuBefore;
        *uiCpuSeconds = threadsCpuSeconds(serverTid, getpid()) - uiBefore;
        *growthMiB = double(statusKiB("VmHWM:") - before) / 1024.0;
        *repaints = cardPaints.take();
        card->bind(script, std::nullopt, false, false);
        QFile::remove(tempFile);
        if (result.isFailure()) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(result.failure()->message()));
            return -1;
        }
        return ms;
    };

    for (int round = 1; round <= rounds && !failed; ++round) {
        qint64 pipeMs = 0, ownMs = 0;
        double stall = 0, idleStall = 0, growth = 0, cpuOwn = 0, cpuUi = 0, cpuPipe = 0;
        int reports = 0, repaints = 0;
        // Alternate which one goes first, so that neither always meets a warm or a cold cache.
        if (round % 2) {
            pipeMs = runPipe(&idleStall, &cpuPipe);
            ownMs = runOwn(&stall, &growth, &cpuOwn, &cpuUi, &reports, &repaints);
        } else {
            ownMs = runOwn(&stall, &growth, &cpuOwn, &cpuUi, &reports, &repaints);
            pipeMs = runPipe(&idleStall, &cpuPipe);
        }
        if (pipeMs < 0 || ownMs < 0) {
            failed = true;
            break;
        }
        const double own = mib * 1000.0 / double(std::max<qint64>(ownMs, 1));
        const double pipe = mib * 1000.0 / double(std::max<qint64>(pipeMs, 1));
        ratios.push_back(own / pipe);
        ownRates.push_back(own);
        pipeRates.push_back(pipe);
        stalls.push_back(stall);
        idleStalls.push_back(idleStall);
        growths.push_back(growth);
        const double gib = mib / 1024.0;
        ownCpu.push_back(cpuOwn / gib);
        uiCpu.push_back(cpuUi / gib);
        pipeCpu.push_back(cpuPipe / gib);
        std::printf("round %d: downloader %.0f MiB/s, pipe %.0f MiB/s, ratio %.2f, longest UI stall %.1f ms "
                    "(idle loop %.1f ms), card: %d progress reports, %d repaints; peak memory +%.1f MiB, "
                    "CPU s/GiB %.2f (UI thread %.2f) vs %.2f\n",
                    round, own, pipe, own / pipe, stall, idleStall, reports, repaints, growth, cpuOwn / gib,
                    cpuUi / gib, cpuPipe / gib);
        if (reports == 0 || repaints == 0) {
            std::fprintf(stderr, "the card showed no progress\n");
            failed = true;
        }
        std::fflush(stdout);
    }

    for (auto& burner : burners) {
        burner->kill();
        burner->waitForFinished();
    }
    stopServerThread(server, serverThread);
    if (failed)
        return 1;

    auto line = [](const char* name, const Stats& s, const char* goal) { printStats(name, s, goal, 52); };
    std::printf("\nmin / median / max over %d rounds%s:\n", rounds, load ? " (loaded)" : " (quiet)");
    line("throughput ratio, downloader / curl|tee|md5sum", stats(ratios), "goal >= 0.9");
    line("downloader MiB/s", stats(ownRates), "");
    line("curl | tee | md5sum MiB/s", stats(pipeRates), "");
    line("longest UI-thread stall, card drawn, ms", stats(stalls), "goal < 50");
    line("  same probe, idle loop while the pipe runs, ms", stats(idleStalls), "the machine's floor");
    line("peak memory growth during the download, MiB", stats(growths), "goal < 16");
    line("client CPU seconds per GiB (server thread left out)", stats(ownCpu), "");
    line("  of which the UI thread", stats(uiCpu), "");
    line("curl | tee | md5sum CPU seconds per GiB", stats(pipeCpu), "");
    printLoad("at the end");
    return 0;
}
