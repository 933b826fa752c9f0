// Measures the link server against a bare WebSocket server that answers exactly what the link answers,
// both in this run, in alternating rounds.
//
// The baseline ("echo") parses every frame, answers each STATUS with a TOKEN frame and writes the client
// heartbeat to every connection every 3 s — the frames the link writes — and does nothing else. The link
// server handles every frame through its whole pipeline (upgrade checks with the peer-owner lookup,
// decoding, identification, rate limit, sequence check, dispatch), and a listener answers each STATUS
// report with a TOKEN frame.
//
// A child process (this program with --load) drives both the same way, in two phases:
//   connection phase — 4 probe assistants send a STATUS every 110 ms while 96 more connect, one every
//                      10 ms; it ends when every newcomer got the answer to its first STATUS;
//   steady phase     — all 100 send a frame every 110 ms (the highest rate the link's rate limit lets
//                      through), alternating HEARTBEAT and STATUS, for a few seconds.
// The child times STATUS → TOKEN round trips (in the connection phase those of the probes); this process
// measures its own CPU time per frame in each phase. Ratios > 1 mean the link server costs more. Rounds
// alternate which server goes first.
#include "../common/BenchSupport.h"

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
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kProbes = 4;
constexpr int kNewcomers = 96;
constexpr int kFrameIntervalMs = 110;
constexpr int kConnectSpreadMs = 10;
constexpr int kSteadyMs = 4000;
constexpr int kRounds = 5;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// ---- load generator (child process) ----

struct PhaseStats {
    qint64 sent = 0;
    std::vector<double> roundTripsUs;
    QJsonObject toJson() const {
        return {{"sent", sent},
                {"replies", qint64(roundTripsUs.size())},
                {"p50_us", percentile(roundTripsUs, 0.50)},
                {"p99_us", percentile(roundTripsUs, 0.99)}};
    }
};

class Load {
public:
    explicit Load(QUrl url)
        : m_url(std::move(url)) {
        m_clock.start();
    }

    int run() {
        for (int i = 0; i < kProbes; ++i)
            addAssistant(true);
        waitUntil([this] { return m_connected == kProbes; }, 10000);
        QTimer::singleShot(500, qApp, [this] { startConnectionPhase(); });
        return QCoreApplication::exec();
    }

private:
    struct Assistant {
        std::unique_ptr<QWebSocket> socket;
        std::unique_ptr<QTimer> timer;
        QString id;
        qint64 seq = 0;
        bool probe = false;
        bool answered = false;
    };

    static void waitUntil(const std::function<bool()>& done, int limitMs) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done() && elapsed.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }

    void mark(const char* name) {
        std::printf("%s\n", name);
        std::fflush(stdout);
    }

    void addAssistant(bool probe) {
        auto a = std::make_unique<Assistant>();
        a->socket = std::make_unique<QWebSocket>();
        a->timer = std::make_unique<QTimer>();
        a->timer->setTimerType(Qt::PreciseTimer);
        a->timer->setInterval(kFrameIntervalMs);
        a->id = QStringLiteral("bench-%1").arg(m_assistants.size());
        a->probe = probe;
        Assistant* raw = a.get();
        QObject::connect(raw->timer.get(), &QTimer::timeout, [this, raw] { sendFrame(*raw); });
        QObject::connect(raw->socket.get(), &QWebSocket::textMessageReceived,
                         [this, raw](const QString& text) { onReply(*raw, text); });
        QObject::connect(raw->socket.get(), &QWebSocket::connected, [this, raw] {
            ++m_connected;
            // The first frame names the assistant (a STATUS), then one frame per interval.
            sendFrame(*raw);
            raw->timer->start();
        });
        raw->socket->open(m_url);
        m_assistants.push_back(std::move(a));
    }

    void sendFrame(Assistant& a) {
        const qint64 n = ++a.seq;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QJsonObject frame{{"timestamp", now}, {"seq", n}, {"assistant_id", a.id}};
        // Probes report their status in every frame, so round trips are sampled densely.
        if (a.probe || n % 2 == 1) {
            const QString probe = QStringLiteral("%1-%2").arg(a.id).arg(n);
            frame.insert("type", "STATUS");
            frame.insert("payload",
                         QJsonObject{{"state", "RUNNING"}, {"timestamp", now}, {"session_id", probe}});
            m_pending.insert(probe, {m_clock.nsecsElapsed(), &a});
        } else {
            frame.insert("type", "HEARTBEAT");
        }
        a.socket->sendTextMessage(compact(frame));
        ++current().sent;
    }

    void onReply(Assistant& a, const QString& text) {
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        if (frame.value("type").toString() != QLatin1String("TOKEN"))
            return;
        const auto it = m_pending.find(frame.value("payload").toObject().value("refresh_token").toString());
        if (it == m_pending.end())
            return;
        const double us = double(m_clock.nsecsElapsed() - it->first) / 1000.0;
        // In the connection phase only the probes' round trips count: they show what an assistant that
        // is already running sees while others connect.
        if (m_phase != Phase::Connection || it->second->probe)
            current().roundTripsUs.push_back(us);
        m_pending.erase(it);
        if (!a.answered) {
            a.answered = true;
            ++m_answered;
            if (m_phase == Phase::Connection && m_answered == kProbes + kNewcomers)
                startSteadyPhase();
        }
    }

    void startConnectionPhase() {
        m_phase = Phase::Connection;
        mark("connection-start");
        // Spread over about a second, as assistants started one after another would come.
        for (int i = 0; i < kNewcomers; ++i)
            QTimer::singleShot(i * kConnectSpreadMs, qApp, [this] { addAssistant(false); });
        // A newcomer that is never answered must not hold the run forever.
        QTimer::singleShot(15000, qApp, [this] {
            if (m_phase == Phase::Connection)
                startSteadyPhase();
        });
    }

    void startSteadyPhase() {
        m_phase = Phase::Steady;
        mark("steady-start");
        QTimer::singleShot(kSteadyMs, qApp, [this] {
            m_phase = Phase::Done;
            mark("steady-end");
            for (auto& a : m_assistants)
                a->timer->stop();
            std::printf("%s\n", qPrintable(compact({{"connected", m_connected},
                                                    {"answered", m_answered},
                                                    {"connection", m_stats[Phase::Connection].toJson()},
                                                    {"steady", m_stats[Phase::Steady].toJson()}})));
            std::fflush(stdout);
            QTimer::singleShot(200, qApp, &QCoreApplication::quit);
        });
    }

    enum class Phase { Warmup, Connection, Steady, Done };
    PhaseStats& current() { return m_stats[m_phase]; }

    QUrl m_url;
    QElapsedTimer m_clock;
    std::vector<std::unique_ptr<Assistant>> m_assistants;
    QHash<QString, std::pair<qint64, Assistant*>> m_pending;
    std::map<Phase, PhaseStats> m_stats;
    Phase m_phase = Phase::Warmup;
    int m_connected = 0;
    int m_answered = 0;
};

// ---- servers (this process) ----

struct Measurement {
    double connectionCpu = 0;
    double steadyCpu = 0;
    QJsonObject load;
};

Measurement measure(const QUrl& url) {
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({"--load", "--url=" + url.toString()});
    child.setProcessChannelMode(QProcess::SeparateChannels);
    Measurement m;
    std::map<QByteArray, double> marks;
    QByteArray last;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line.startsWith('{'))
                last = line;
            else
                marks[line] = cpuSeconds();
        }
    });
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    child.start();
    loop.exec();
    m.load = QJsonDocument::fromJson(last).object();
    m.connectionCpu = marks["steady-start"] - marks["connection-start"];
    m.steadyCpu = marks["steady-end"] - marks["steady-start"];
    return m;
}

// Answers what the link answers, nothing more: a TOKEN for every STATUS, the client heartbeat every 3 s.
Measurement measureEcho() {
    QWebSocketServer server(QStringLiteral("echo"), QWebSocketServer::NonSecureMode);
    server.listen(QHostAddress::LocalHost, 0);
    qint64 sequence = 0;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        while (QWebSocket* socket = server.nextPendingConnection()) {
            auto* heartbeat = new QTimer(socket);
            auto id = std::make_shared<QString>();
            QObject::connect(heartbeat, &QTimer::timeout, socket, [socket, id] {
                socket->sendTextMessage(compact({{"type", "heartbeat"},
                                                 {"timestamp", QDateTime::currentMSecsSinceEpoch()},
                                                 {"assistant_id", *id},
                                                 {"payload", QJsonObject{{"state", "running"}}}}));
            });
            heartbeat->start(3000);
            QObject::connect(
                socket, &QWebSocket::textMessageReceived, socket,
                [socket, id, &sequence](const QString& text) {
                    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
                    *id = frame.value("assistant_id").toString();
                    if (frame.value("type").toString().compare("STATUS", Qt::CaseInsensitive) != 0)
                        return;
                    const qint64 now = QDateTime::currentMSecsSinceEpoch();
                    const QJsonObject payload = frame.value("payload").toObject();
                    socket->sendTextMessage(
                        compact({{"type", "TOKEN"},
                                 {"timestamp", now},
                                 {"seq", ++sequence},
                                 {"assistant_id", *id},
                                 {"payload", QJsonObject{{"token", "bench-token"},
                                                         {"expires_at", now + 60'000},
                                                         {"refresh_token", payload.value("session_id")}}}}));
                });
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return measure(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())));
}

Measurement measureLink() {
    // A port range away from the real default, so a running client is not disturbed.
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

struct Figure {
    const char* name;
    const char* unit;
    std::function<double(const Measurement&)> value;
    double goal; // highest acceptable ratio; 0 when the figure has no goal
};

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? Spread{} : Spread{v.front(), v[v.size() / 2], v.back()};
}

double perFrameUs(double cpu, const QJsonObject& phase) {
    const qint64 sent = phase.value("sent").toInteger();
    return sent > 0 ? cpu * 1e6 / double(sent) : 0.0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(
        QStringLiteral("tarnwick.debug=false\ntarnwick.info=false\ntarnwick.warning=false"));
    const QStringList args = app.arguments();
    if (args.contains("--load")) {
        QUrl url;
        for (const QString& a : args) {
            if (a.startsWith("--url="))
                url = QUrl(a.mid(6));
        }
        return Load(url).run();
    }

    std::printf("link server benchmark: %d probes + %d connecting assistants, one frame each per %d ms, "
                "%d alternating rounds\n",
                kProbes, kNewcomers, kFrameIntervalMs, kRounds);
    tarnwick::bench::printLoad();
    std::vector<Measurement> echo;
    std::vector<Measurement> link;
    for (int round = 0; round < kRounds; ++round) {
        // Alternate which server goes first, so that neither always meets the machine warmed by the other.
        if (round % 2 == 0) {
            echo.push_back(measureEcho());
            link.push_back(measureLink());
        } else {
            link.push_back(measureLink());
            echo.push_back(measureEcho());
        }
        std::printf(
            "round %d: echo answered %lld/%d, link answered %lld/%d\n", round + 1,
            static_cast<long long>(echo.back().load.value("answered").toInteger()), kProbes + kNewcomers,
            static_cast<long long>(link.back().load.value("answered").toInteger()), kProbes + kNewcomers);
        std::fflush(stdout);
    }

    const std::vector<Figure> figures = {
        {"connection: CPU per frame", "us",
         [](const Measurement& m) {
             return perFrameUs(m.connectionCpu, m.load.value("connection").toObject());
         },
         0},
        {"connection: round trip p50", "us",
         [](const Measurement& m) {
             return m.load.value("connection").toObject().value("p50_us").toDouble();
         },
         0},
        {"connection: round trip p99", "us",
         [](const Measurement& m) {
             return m.load.value("connection").toObject().value("p99_us").toDouble();
         },
         2.0},
        {"steady: CPU per frame", "us",
         [](const Measurement& m) { return perFrameUs(m.steadyCpu, m.load.value("steady").toObject()); },
         1.5},
        {"steady: round trip p50", "us",
         [](const Measurement& m) { return m.load.value("steady").toObject().value("p50_us").toDouble(); },
         0},
        {"steady: round trip p99", "us",
         [](const Measurement& m) { return m.load.value("steady").toObject().value("p99_us").toDouble(); },
         0},
    };
    std::printf("\n%-28s %28s %28s %22s\n", "", "echo min/median/max", "link min/median/max",
                "ratio (round) min/med/max");
    for (const Figure& f : figures) {
        std::vector<double> e, l, r;
        for (int i = 0; i < kRounds; ++i) {
            e.push_back(f.value(echo[i]));
            l.push_back(f.value(link[i]));
            r.push_back(e.back() > 0 ? l.back() / e.back() : 0.0);
        }
        const Spread se = spread(e), sl = spread(l), sr = spread(r);
        std::printf("%-28s %8.1f/%8.1f/%8.1f %s %8.1f/%8.1f/%8.1f %s %5.2f/%5.2f/%5.2fx", f.name, se.min,
                    se.median, se.max, f.unit, sl.min, sl.median, sl.max, f.unit, sr.min, sr.median, sr.max);
        if (f.goal > 0)
            std::printf("  goal <= %.1fx: %s", f.goal, sr.median <= f.goal ? "met" : "NOT met");
        std::printf("\n");
    }
    tarnwick::bench::printLoad("at the end");
    return 0;
}
