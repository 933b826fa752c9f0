// What the client costs while it only sits there, against a bare Qt Widgets window with one Chinese label
// measured the same way in the same run:
//   - idle CPU of the sign-in window over a few seconds, once it has painted and settled  (goal ~0)
//   - resident memory signed in, with the store showing a 1,000-item catalogue, as a ratio to the bare
//     window's resident memory                                                                (goal <= 2)
// Every sample comes from a fresh child process started offscreen (the client composed as main() composes
// it, with in-memory secure storage), so that no round inherits another's heap; the reference server,
// seeded with the 1,000 items, runs in this process on a thread of its own. Rounds alternate which side
// goes first; every figure is printed as min / median / max.
//
// Usage: bench_footprint [--rounds N (5)] [--seconds S (3)]
//   internal: bench_footprint --bare S | --client S <base url> <CA file>

#include "../common/BenchSupport.h"

#include "app/AppServices.h"
#include "app/ClientRoot.h"
#include "app/ProviderConfig.h"
#include "catalogue/CatalogueSession.h"
#include "core/Clock.h"
#include "devserver/DevServer.h"
#include "lifecycle/ScriptLauncher.h"
#include "link/AssistantWSServer.h"
#include "platform/DeviceUtils.h"
#include "platform/Preferences.h"
#include "platform/SecureDataService.h"
#include "ui/MyApp.h"
#include "ui/kit/AppTextField.h"
#include "ui/pages/LoginPage.h"
#include "ui/pages/store/ScriptListPage.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/Navigator.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <vector>

using namespace tarnwick;

using namespace tarnwick::bench;

namespace {

constexpr int kCatalogueSize = 1000;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void spin(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        spin(20);
    }
    return true;
}

// The loop left alone for `seconds` after a settling second: the share of one core the process used.
double idleCpuPercent(int seconds) {
    spin(1000);
    const double before = processCpuSeconds();
    spin(seconds * 1000);
    return (processCpuSeconds() - before) * 100.0 / seconds;
}

int runBare(int seconds) {
    QLabel label(QStringLiteral("星梭工坊"));
    label.resize(1000, 750);
    label.show();
    const double cpu = idleCpuPercent(seconds);
    std::printf("idle-cpu=%.3f rss-kb=%lld\n", cpu, residentKiB());
    return 0;
}

int runClient(int seconds, const QString& baseUrl, const QString& caFile) {
    QTemporaryDir dir;
    Preferences devicePreferences(dir.filePath(QStringLiteral("device.ini")));
    DeviceUtils::init(devicePreferences);
    auto preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
    ApiSettings settings;
    settings.baseUrl = baseUrl;
    settings.caFile = caFile;
    std::shared_ptr<AppServices> services;
    ProviderConfig::createProviderOverrides(preferences, std::make_shared<MemorySecureDataService>(),
                                            settings, dir.filePath(QStringLiteral("scripts")), &services);
    // A free port of its own, so that a client running on this machine keeps the default one.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    services->linkServer = std::make_unique<AssistantWSServer>(Clock::system(), LinkTimings{}, port);
    services->launcher = std::make_unique<ScriptLauncher>(services->linkServer.get(),
                                                          [] { return DeviceUtils::instance().deviceId(); });
    std::unique_ptr<MyApp> app = ClientRoot::start(*services, services->linkServer.get());
    Navigator* navigator = app->context().navigator;
    auto* login = qobject_cast<LoginPage*>(navigator->currentPage());
    if (!login) {
        std::fprintf(stderr, "the client did not open on the sign-in page\n");
        return 1;
    }
    const double cpu = idleCpuPercent(seconds);

    login->usernameField()->setText(QString::fromLatin1(devserver::DevServer::demoUsername));
    login->passwordField()->setText(QString::fromLatin1(devserver::DevServer::demoPassword));
    login->submit();
    auto store = [navigator]() -> ScriptListPage* {
        auto* shell = qobject_cast<MainShell*>(navigator->currentPage());
        return shell ? qobject_cast<ScriptListPage*>(shell->page()) : nullptr;
    };
    if (!spinUntil([&] { return store() && store()->shownScripts().size() == kCatalogueSize; }, 60000)) {
        std::fprintf(stderr, "the store did not show the %d items\n", kCatalogueSize);
        return 1;
    }
    spin(1000);
    std::printf("idle-cpu=%.3f rss-kb=%lld\n", cpu, residentKiB());
    std::fflush(stdout);
    // The link server and the rest go with the process.
    std::_Exit(0);
}

struct Sample {
    double idleCpu = -1;
    double residentMiB = -1;
};

Sample runChild(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    // The server answers from this process's other thread; this one only waits. The client's log is
    // shown only when the child failed.
    if (!process.waitForFinished(180000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", process.readAllStandardError().constData());
        return {};
    }
    const QByteArray out = process.readAllStandardOutput();
    const int at = out.indexOf("idle-cpu=");
    if (at < 0)
        return {};
    const QList<QByteArray> fields = out.mid(at).split('\n').value(0).split(' ');
    return {fields.value(0).mid(9).toDouble(), double(fields.value(1).mid(7).toLongLong()) / 1024.0};
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 2 && qstrcmp(argv[1], "--bare") == 0) {
        QApplication app(argc, argv);
        return runBare(std::max(1, atoi(argv[2])));
    }
    if (argc > 4 && qstrcmp(argv[1], "--client") == 0) {
        QApplication app(argc, argv);
        return runClient(std::max(1, atoi(argv[2])), QString::fromLocal8Bit(argv[3]),
                         QString::fromLocal8Bit(argv[4]));
    }

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = int(std::max(1LL, option(args, QStringLiteral("--rounds"), 5)));
    const int seconds = int(std::max(1LL, option(args, QStringLiteral("--seconds"), 3)));

    QTemporaryDir dir;
    devserver::DevServerOptions options;
    options.seedFile = test::CatalogueSession::writeSeed(dir.path(), kCatalogueSize);
    QThread serverThread;
    serverThread.start();
    auto* server = new devserver::DevServer(options);
    server->moveToThread(&serverThread);
    bool started = false;
    QString error;
    QMetaObject::invokeMethod(
        server, [&] { started = server->start(&error); }, Qt::BlockingQueuedConnection);
    if (options.seedFile.isEmpty() || !started) {
        std::fprintf(stderr, "server failed: %s\n", qPrintable(error));
        return 1;
    }
    const QString secondsText = QString::number(seconds);
    const QStringList clientArgs{QStringLiteral("--client"), secondsText, server->baseUrl().toString(),
                                 server->caFilePath()};
    const QStringList bareArgs{QStringLiteral("--bare"), secondsText};

    std::printf("%d alternating rounds, offscreen, idle over %d s, catalogue of %d\n", rounds, seconds,
                kCatalogueSize);
    std::vector<double> clientCpu, bareCpu, clientMemory, bareMemory, memoryRatios;
    bool failed = false;
    for (int round = 1; round <= rounds && !failed; ++round) {
        Sample client, bare;
        if (round % 2) {
            client = runChild(clientArgs);
            bare = runChild(bareArgs);
        } else {
            bare = runChild(bareArgs);
            client = runChild(clientArgs);
        }
        if (client.idleCpu < 0 || bare.idleCpu < 0) {
            std::fprintf(stderr, "round %d: a child failed\n", round);
            failed = true;
            break;
        }
        clientCpu.push_back(client.idleCpu);
        bareCpu.push_back(bare.idleCpu);
        clientMemory.push_back(client.residentMiB);
        bareMemory.push_back(bare.residentMiB);
        memoryRatios.push_back(client.residentMiB / bare.residentMiB);
        std::printf("round %d: idle CPU sign-in window %.2f %% (bare %.2f %%), resident signed in %.1f MiB "
                    "(bare %.1f MiB), ratio %.2f\n",
                    round, client.idleCpu, bare.idleCpu, client.residentMiB, bare.residentMiB,
                    memoryRatios.back());
        std::fflush(stdout);
    }

    stopServerThread(server, serverThread);
    if (failed)
        return 1;

    auto line = [](const char* name, const Stats& s, const char* goal) { printStats(name, s, goal, 56); };
    std::printf("\nmin / median / max over %d rounds:\n", rounds);
    line("idle CPU of the sign-in window, % of a core", stats(clientCpu), "goal ~0 (< 0.5)");
    line("  bare window, % of a core", stats(bareCpu), "the floor");
    line("resident memory ratio, signed in with 1,000 items / bare", stats(memoryRatios), "goal <= 2");
    line("  signed in with 1,000 items, MiB", stats(clientMemory), "");
    line("  bare window, MiB", stats(bareMemory), "");
    return 0;
}
