/*
 * Starts the proxy with faults taken from the command line, then lets whoever runs it change them
 * by typing commands while tunnels are open. Standard input is watched by a notifier inside the Qt
 * event loop, so console and network share one thread and need no locking. Each typed line goes
 * through apply(), which edits a copy of the standing faults and hands the whole set back to the
 * proxy, so settings add up until recover clears them. Replies go to stdout, lines not understood
 * to stderr.
 */
#include "faultproxy/FaultProxy.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

using tarnwick::faultproxy::FaultProxy;
using tarnwick::faultproxy::Faults;

namespace {

// Lists just the settings in force; a cut is shown from 0 upwards, since 0 is a real limit there
// and -1 means none. Latency 200 with stall gives "latency 200 ms each way, stall".
QString describe(const Faults& f) {
    if (f.isNone())
        return QStringLiteral("no faults");
    QStringList parts;
    if (f.latencyMs > 0)
        parts << QStringLiteral("latency %1 ms each way").arg(f.latencyMs);
    if (f.bytesPerSecond > 0)
        parts << QStringLiteral("bandwidth %1 bytes/s").arg(f.bytesPerSecond);
    if (f.cutAfterBytes >= 0)
        parts << QStringLiteral("cut after %1 bytes").arg(f.cutAfterBytes);
    if (f.stall)
        parts << QStringLiteral("stall");
    if (f.refuse)
        parts << QStringLiteral("refuse");
    return parts.join(QStringLiteral(", "));
}

// One command line of the console: changes `faults` or acts on the proxy; false when it is not understood.
bool apply(FaultProxy& proxy, const QString& line, QTextStream& out) {
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return true;
    const QString command = words.first();
    bool ok = true;
    // The second word is parsed before the command is looked at, so "latency fast" is refused
    // here; a lone word leaves ok true and value 0.
    const qint64 value = words.size() > 1 ? words.at(1).toLongLong(&ok) : 0;
    if (!ok)
        return false;
    // Starting from the standing faults keeps earlier commands in force: latency 200 followed by
    // bandwidth 50000 leaves both set. A single number is undone with its neutral value, such as
    // cut-after -1.
    Faults faults = proxy.faults();
    if (command == QLatin1String("latency") && words.size() == 2)
        faults.latencyMs = int(value);
    else if (command == QLatin1String("bandwidth") && words.size() == 2)
        faults.bytesPerSecond = value;
    else if (command == QLatin1String("cut-after") && words.size() == 2)
        faults.cutAfterBytes = value;
    else if (command == QLatin1String("cut") && words.size() == 1) {
        // A cut acts once and leaves the standing faults alone, so it returns before setFaults(),
        // which would also restart the byte count of open tunnels.
        proxy.cutOpenTunnels();
        out << "cut the open tunnels" << Qt::endl;
        return true;
    } else if (command == QLatin1String("stall"))
        faults.stall = true;
    else if (command == QLatin1String("refuse"))
        faults.refuse = true;
    else if (command == QLatin1String("recover")) {
        proxy.recover();
        out << "now: no faults" << Qt::endl;
        return true;
    } else if (command == QLatin1String("status")) {
        out << "now: " << describe(faults) << "; tunnels opened " << proxy.tunnelsOpened() << ", open "
            << proxy.openTunnels() << ", cut " << proxy.tunnelsCut() << Qt::endl;
        return true;
    } else
        return false;
    proxy.setFaults(faults);
    out << "now: " << describe(faults) << Qt::endl;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick-faultproxy"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "An HTTP CONNECT proxy on 127.0.0.1 that injects network faults (loopback targets only).\n"
        "Commands on standard input: latency <ms>, bandwidth <bytes/s>, cut-after <bytes>, cut, stall, "
        "refuse, recover, status."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (default 8889)."),
                                  QStringLiteral("port"), QStringLiteral("8889"));
    const QCommandLineOption latency(QStringLiteral("latency-ms"), QStringLiteral("Delay added each way."),
                                     QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption bandwidth(QStringLiteral("bandwidth"),
                                       QStringLiteral("Bytes per second per tunnel and direction."),
                                       QStringLiteral("bytes"), QStringLiteral("0"));
    const QCommandLineOption cutAfter(QStringLiteral("cut-after"),
                                      QStringLiteral("Cut each tunnel after this many bytes to the client."),
                                      QStringLiteral("bytes"), QStringLiteral("-1"));
    const QCommandLineOption stall(QStringLiteral("stall"), QStringLiteral("Accept, then never forward."));
    const QCommandLineOption refuse(QStringLiteral("refuse"), QStringLiteral("Reset every new connection."));
    parser.addOptions({port, latency, bandwidth, cutAfter, stall, refuse});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    Faults faults;
    faults.latencyMs = parser.value(latency).toInt();
    faults.bytesPerSecond = parser.value(bandwidth).toLongLong();
    faults.cutAfterBytes = parser.value(cutAfter).toLongLong();
    faults.stall = parser.isSet(stall);
    faults.refuse = parser.isSet(refuse);

    FaultProxy proxy;
    bool portOk = false;
    const uint portValue = parser.value(port).toUInt(&portOk);
    // The order of the conditions matters: listen() is tried only with a number that fits 16 bits,
    // and each failure ends in the same message.
    if (!portOk || portValue > 65535 || !proxy.listen(quint16(portValue))) {
        err << "tarnwick-faultproxy: cannot listen on 127.0.0.1:" << parser.value(port) << Qt::endl;
        return 1;
    }
    // Connections are accepted only once the event loop runs, so faults set after listen() still
    // reach the first tunnel.
    proxy.setFaults(faults);
    QObject::connect(&proxy, &FaultProxy::tunnelRequested, &app,
                     [&out](const QString& target) { out << "tunnel to " << target << Qt::endl; });
    out << "tarnwick-faultproxy listening on 127.0.0.1:" << proxy.port() << " (" << describe(faults) << ")"
        << Qt::endl;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        // One read per activation takes what is there; a buffered stream could hold back lines
        // that the notifier would not announce.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // At end of input the descriptor stays readable, so the notifier would otherwise fire
            // without pause.
            input.setEnabled(false); // end of input: keep serving with the faults as they are
            return;
        }
        // The final newline gives an empty last piece: "latency 200\nstatus\n" splits into three,
        // and apply() accepts the empty one silently.
        for (const QString& line : QString::fromLocal8Bit(buffer, int(n)).split(QLatin1Char('\n')))
            if (!apply(proxy, line, out))
                err << "unknown command: " << line << Qt::endl;
    });
    return QCoreApplication::exec();
}
