/*
 * Runs either a one-shot signing tool or the reference API server, decided by the first argument
 * before the server's own options are parsed. The words keygen and sign hand control to a function
 * with its own parser, which works on a key file and returns an exit code without an event loop.
 * Otherwise the options are checked and copied into one structure, the server is started from it,
 * its address and keys are printed, and the event loop takes over. The code's own checks return 2
 * for unusable arguments and 1 for work that failed.
 */
#include "devserver/DevServer.h"
#include "devserver/Signing.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstring>

using tarnwick::devserver::DevServer;
using tarnwick::devserver::DevServerOptions;
using tarnwick::devserver::SigningKey;

namespace {

// "keygen" and "sign": the publisher's side of package signatures, without starting a server.
//   tarnwick-devserver keygen --signing-key KEY     new key in KEY, its public key in KEY.pub
//   tarnwick-devserver sign --signing-key KEY FILE… one "<signature>  <file>" line per file
int signingCommand(QCoreApplication& app, const QString& command) {
    QCommandLineParser parser;
    parser.setApplicationDescription(command == QLatin1String("keygen")
                                         ? QStringLiteral("Creates a publisher signing key.")
                                         : QStringLiteral("Signs files with a publisher signing key."));
    parser.addHelpOption();
    const QCommandLineOption keyFile(QStringLiteral("signing-key"), QStringLiteral("Signing key file."),
                                     QStringLiteral("file"));
    parser.addOption(keyFile);
    parser.addPositionalArgument(QStringLiteral("command"), command);
    if (command == QLatin1String("sign"))
        parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Files to sign."),
                                     QStringLiteral("file..."));
    // process() ends the program itself on --help or an unknown option, so the code below sees
    // only arguments that parsed.
    parser.process(app);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Both commands need the key file named outright; there is no fallback to a data folder here.
    if (!parser.isSet(keyFile)) {
        err << "--signing-key is required" << Qt::endl;
        return 2;
    }
    SigningKey key;
    QString error;
    if (command == QLatin1String("keygen")) {
        const QString pub = parser.value(keyFile) + QStringLiteral(".pub");
        // The order matters: the public half is written only after create() has succeeded, and a
        // failure of either step prints the shared error text.
        if (!key.create(parser.value(keyFile), &error) || !key.writePublicKeyFile(pub, &error)) {
            err << error << Qt::endl;
            return 1;
        }
        out << "Publisher key: " << key.publicKeyBase64() << Qt::endl;
        out << "Publisher key file: " << pub << Qt::endl;
        return 0;
    }
    // The first positional argument is the command word itself: for "sign --signing-key k a b" the
    // list is sign, a, b, and mid(1) leaves a and b.
    const QStringList files = parser.positionalArguments().mid(1);
    if (files.isEmpty()) {
        err << "no file to sign" << Qt::endl;
        return 2;
    }
    if (!key.load(parser.value(keyFile), &error)) {
        err << error << Qt::endl;
        return 1;
    }
    // One failing file does not stop the rest. With a, b and c where b yields an empty signature,
    // a and c still get their lines on stdout, b is named on stderr and the exit code is 1.
    int status = 0;
    for (const QString& file : files) {
        const QString signature = key.signFile(file);
        if (signature.isEmpty()) {
            err << "cannot read " << file << Qt::endl;
            status = 1;
            continue;
        }
        out << signature << "  " << file << Qt::endl;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick-devserver"));
    // Only the first argument is compared, on the raw argv, because the server's parser below
    // knows no commands. Both words are plain ASCII, so fromLatin1 loses nothing.
    if (argc > 1 && (std::strcmp(argv[1], "sign") == 0 || std::strcmp(argv[1], "keygen") == 0))
        return signingCommand(app, QString::fromLatin1(argv[1]));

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
    const QCommandLineOption signingKey(
        QStringLiteral("signing-key"),
        QStringLiteral("Publisher signing key file that signs every package and installer served "
                       "(default: signing-key in the data folder, created when missing)."),
        QStringLiteral("file"));
    parser.addOptions({host, port, dataDir, seed, testControls, packageFile, signingKey});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    DevServerOptions options;
    options.host = parser.value(host);
    bool portOk = false;
    const uint portValue = parser.value(port).toUInt(&portOk);
    // Parsing to a wider type first lets the range check see the real number: 70000 is refused,
    // whereas a plain cast to quint16 would wrap it to 4464. Text such as abc fails through
    // portOk, and 0 passes.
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
    options.signingKeyFile = parser.value(signingKey);

    DevServer server(options);
    QString error;
    // Everything printed below is asked of the server only after start() has succeeded; on failure
    // stdout stays empty and the reason goes to stderr.
    if (!server.start(&error)) {
        err << "tarnwick-devserver: " << error << Qt::endl;
        return 1;
    }
    out << "CA file: " << server.caFilePath() << Qt::endl;
    out << "Publisher key: " << server.publisherKey() << Qt::endl;
    out << "Publisher key file: " << server.publisherKeyFile() << Qt::endl;
    out << "Demo account: " << DevServer::demoUsername << " / " << DevServer::demoPassword << Qt::endl;
    if (options.testControls)
        out << "Test controls: " << server.baseUrl().toString() << "/__test__/" << Qt::endl;
    // This line comes last and endl flushes it, so whoever waits for it has already received the
    // file paths and the key above.
    out << "tarnwick-devserver listening on " << server.baseUrl().toString() << Qt::endl;
    return QCoreApplication::exec();
}
