// Measures the link server against a bare QWebSocketServer echo, both in this run.
//
// A child process (this program with --load) connects 100 assistants over loopback; each sends a frame
// every 110 ms (the highest rate the link's rate limit lets through), alternating HEARTBEAT and STATUS.
// The echo baseline sends every frame back; the link server handles every frame through its whole
// pipeline, and a listener answers each STATUS report with a TOKEN frame. The child times STATUS →
// reply round trips; this process measures its own CPU time per frame while serving. Ratios > 1 mean
// the link server costs more than the bare echo.
#include "link/AssistantWSServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <qcoro/qcorotask.h>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kAssistants = 100;
constexpr int kFrameIntervalMs = 110;
constexpr int kRunSeconds = 6;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// ---- load generator (child process) ----

struct LoadResult {
    qint64 sent = 0;
    std::vector<double> roundTripsUs;
};

int runLoad(const QUrl& url, int seconds) {
    LoadResult result;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    std::vector<std::unique_ptr<QTimer>> timers;
    QHash<QString, qint64> pending; // probe id → send time in ns
    int connected = 0;

    for (int i = 0; i < kAssistants; ++i) {
        auto socket = std::make_unique<QWebSocket>();
        auto timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(kFrameIntervalMs);
        QWebSocket* s = socket.get();
        const QString id = QStringLiteral("bench-%1").arg(i);
        auto counter = std::make_shared<qint64>(0);
        QObject::connect(timer.get(), &QTimer::timeout, [s, id, counter, &result, &pending, &clock] {
            const qint64 n = ++*counter;
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            QJsonObject frame{{"timestamp", now}, {"seq", n}, {"assistant_id", id}};
            if (n % 2 == 0) {
                const QString probe = QStringLiteral("%1-%2").arg(id).arg(n);
                frame.insert("type", "STATUS");
                frame.insert("payload",
                             QJsonObject{{"state", "RUNNING"}, {"timestamp", now}, {"session_id", probe}});
                pending.insert(probe, clock.nsecsElapsed());
            } else {
                frame.insert("type", "HEARTBEAT");
            }
            s->sendTextMessage(compact(frame));
            ++result.sent;
        });
        QObject::connect(s, &QWebSocket::textMessageReceived,
                         [&result, &pending, &clock](const QString& text) {
                             const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
                             const QJsonObject payload = frame.value("payload").toObject();
                             // Echo: our own STATUS back. Link: a TOKEN whose refresh token names the probe.
                             const QString probe = frame.value("type").toString() == QLatin1String("TOKEN")
                                                       ? payload.value("refresh_token").toString()
                                                       : payload.value("session_id").toString();
                             const auto it = pending.find(probe);
                             if (it == pending.end())
                                 return;
                             result.roundTripsUs.push_back(double(clock.nsecsElapsed() - *it) / 1000.0);
                             pending.erase(it);
                         });
        QTimer* t = timer.get();
        QObject::connect(s, &QWebSocket::connected, [t, i, &connected] {
            ++connected;
            // Spread the assistants over one interval.
            QTimer::singleShot(i * kFrameIntervalMs / kAssistants, t, [t] { t->start(); });
        });
        s->open(url);
        sockets.push_back(std::move(socket));
        timers.push_back(std::move(timer));
    }
    QTimer::singleShot(seconds * 1000, [&] {
        for (auto& t : timers)
            t->stop();
        // Let the last replies arrive.
        QTimer::singleShot(300, qApp, &QCoreApplication::quit);
    });
    QCoreApplication::exec();

    std::sort(result.roundTripsUs.begin(), result.roundTripsUs.end());
    const auto percentile = [&](double p) {
        if (result.roundTripsUs.empty())
            return 0.0;
        const auto index =
            std::min(result.roundTripsUs.size() - 1, size_t(p * double(result.roundTripsUs.size())));
        return result.roundTripsUs[index];
    };
    std::printf("%s\n", qPrintable(compact({{"connected", connected},
                                            {"sent", result.sent},
                                            {"replies", qint64(result.roundTripsUs.size())},
                                            {"p50_us", percentile(0.50)},
                                            {"p99_us", percentile(0.99)}})));
    return 0;
}

// ---- servers (this process) ----

struct Measurement {
    double cpuSeconds = 0;
    QJsonObject load;
};

Measurement measure(const QUrl& url) {
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({"--load", "--url=" + url.toString(), "--seconds=" + QString::number(kRunSeconds)});
    child.setProcessChannelMode(QProcess::SeparateChannels);
    const double cpuBefore = cpuSeconds();
    child.start();
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    loop.exec();
    Measurement m;
    m.cpuSeconds = cpuSeconds() - cpuBefore;
    m.load = QJsonDocument::fromJson(child.readAllStandardOutput().trimmed().split('\n').last()).object();
    return m;
}

Measurement measureEcho() {
    QWebSocketServer server(QStringLiteral("echo"), QWebSocketServer::NonSecureMode);
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        while (QWebSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [socket](const QString& text) { socket->sendTextMessage(text); });
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return measure(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())));
}

Measurement measureLink() {
    // A free port range away from the real default, so a running client is not disturbed.
    tarnwick::AssistantWSServer server(tarnwick::Clock::system(), {}, 38765);
    if (server.start().isFailure()) {
        std::fprintf(stderr, "link server did not start\n");
        std::exit(1);
    }
    QObject::connect(&server, &tarnwick::AssistantWSServer::statusReportStream,
                     [&](const tarnwick::StatusReportMessage& report) {
                         server.sendToken(report.assistantId, QDateTime::currentMSecsSinceEpoch() + 60'000,
                                          report.sessionId, QStringLiteral("bench-token"));
                     });
    Measurement m = measure(QUrl(server.linkUrl()));
    QCoro::waitFor(server.stop());
    return m;
}

void printRow(const char* name, double baseline, double link, const char* unit) {
    std::printf("%-26s %12.1f %s %12.1f %s %9.2fx\n", name, baseline, unit, link, unit,
                baseline > 0 ? link / baseline : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(
        QStringLiteral("tarnwick.debug=false\ntarnwick.info=false\ntarnwick.warning=false"));
    const QStringList args = app.arguments();
    if (args.contains("--load")) {
        QUrl url;
        int seconds = kRunSeconds;
        for (const QString& a : args) {
            if (a.startsWith("--url="))
                url = QUrl(a.mid(6));
            else if (a.startsWith("--seconds="))
                seconds = a.mid(10).toInt();
        }
        return runLoad(url, seconds);
    }

    std::printf(
        "link server benchmark: %d assistants, one frame each per %d ms (HEARTBEAT/STATUS), %d s per run\n",
        kAssistants, kFrameIntervalMs, kRunSeconds);
    const Measurement echo = measureEcho();
    const Measurement link = measureLink();
    const auto perFrameUs = [](const Measurement& m) {
        const qint64 sent = m.load.value("sent").toInteger();
        return sent > 0 ? m.cpuSeconds * 1e6 / double(sent) : 0.0;
    };
    std::printf("%-26s %15s %15s %10s\n", "", "echo baseline", "link server", "ratio");
    std::printf("%-26s %15lld %15lld\n", "frames sent",
                static_cast<long long>(echo.load.value("sent").toInteger()),
                static_cast<long long>(link.load.value("sent").toInteger()));
    std::printf("%-26s %15lld %15lld\n", "STATUS replies received",
                static_cast<long long>(echo.load.value("replies").toInteger()),
                static_cast<long long>(link.load.value("replies").toInteger()));
    printRow("server CPU per frame", perFrameUs(echo), perFrameUs(link), "us");
    printRow("STATUS round trip p50", echo.load.value("p50_us").toDouble(),
             link.load.value("p50_us").toDouble(), "us");
    printRow("STATUS round trip p99", echo.load.value("p99_us").toDouble(),
             link.load.value("p99_us").toDouble(), "us");
    return 0;
}
