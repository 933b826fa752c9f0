#include "devserver/DevServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

using tarnwick::devserver::DevServer;
using tarnwick::devserver::DevServerOptions;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "星梭工坊 reference API server: HTTPS on loopback with its own CA and seeded demo data."));
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"),
                                  QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port to listen on (default 8443; 0 = a free port)."),
                                  QStringLiteral("port"), QStringLiteral("8443"));
    const QCommandLineOption dataDir(
        QStringLiteral("data-dir"),
        QStringLiteral("Folder for the CA (ca.pem), certificates and state; without it "
                       "the state lives in memory."),
        QStringLiteral("folder"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed data JSON file."),
                                  QStringLiteral("file"), DevServerOptions::defaultSeedFile());
    const QCommandLineOption testControls(QStringLiteral("test-controls"),
                                          QStringLiteral("Serve the test-only endpoints under /__test__/."));
    const QCommandLineOption packageFile(QStringLiteral("package-file"),
                                         QStringLiteral("File served as every assistant's package."),
                                         QStringLiteral("file"), DevServerOptions::defaultPackageFile());
    parser.addOptions({host, port, dataDir, seed, testControls, packageFile});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    DevServerOptions options;
    options.host = parser.value(host);
    bool portOk = false;
    const uint portValue = parser.value(port).toUInt(&portOk);
    if (!portOk || portValue > 65535) {
        err << "Invalid --port: " << parser.value(port) << Qt::endl;
        return 2;
    }
    options.port = quint16(portValue);
    options.dataDir = parser.value(dataDir);
    options.seedFile = parser.value(seed);
    options.testControls = parser.isSet(testControls);
    // Request counts serve only the test controls; a long-running server keeps none.
    options.countRequests = options.testControls;
    options.packageFile = parser.value(packageFile);

    DevServer server(options);
    QString error;
    if (!server.start(&error)) {
        err << "tarnwick-devserver: " << error << Qt::endl;
        return 1;
    }
    out << "CA file: " << server.caFilePath() << Qt::endl;
    out << "Demo account: " << DevServer::demoUsername << " / " << DevServer::demoPassword << Qt::endl;
    if (options.testControls)
        out << "Test controls: " << server.baseUrl().toString() << "/__test__/" << Qt::endl;
    out << "tarnwick-devserver listening on " << server.baseUrl().toString() << Qt::endl;
    return QCoreApplication::exec();
}
