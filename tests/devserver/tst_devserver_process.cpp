/*
 * Runs the server as a child process and judges it by what a caller can see from outside: its
 * output, its files, its HTTPS answers and its exit code. startServer launches it and polls the
 * output until the URL appears, and stopServer ends it. The main test runs the process twice over
 * one data folder, stopping the first before starting the second, and compares the CA file byte
 * for byte.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

// The executable as the run script uses it: it announces its URL, writes its CA into the data folder,
// serves HTTPS that the CA verifies, and keeps the same CA after a restart.
class tst_DevServerProcess : public QObject {
    Q_OBJECT

private:
    struct Started {
        QString url;
        QString output;
    };

    // Gives an empty url when 30 seconds pass or the process ends before announcing one. The
    // output gathered so far then serves as the callers' failure message.
    Started startServer(QProcess& process, const QString& dataDir) {
        process.setProgram(QStringLiteral(TARNWICK_DEVSERVER_EXECUTABLE));
        // Port 0 lets the system choose a free port, which is why the real one has to be read from
        // the output.
        process.setArguments({"--port", "0", "--data-dir", dataDir});
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start();
        Started started;
        static const QRegularExpression listening(QStringLiteral("listening on (https://\\S+)"));
        QElapsedTimer timer;
        timer.start();
        while (started.url.isEmpty() && timer.elapsed() < 30000 && process.state() != QProcess::NotRunning) {
            QSignalSpy output(&process, &QProcess::readyReadStandardOutput);
            // Bytes may already be buffered, and no new signal need come for them, so it waits
            // only when nothing is pending.
            if (!process.bytesAvailable())
                output.wait(1000);
            started.output += QString::fromUtf8(process.readAll());
            // Matching all output so far finds the phrase even when its first words came in an
            // earlier read. Without a match, captured(1) is empty and the loop goes on.
            started.url = listening.match(started.output).captured(1);
        }
        return started;
    }

    void stopServer(QProcess& process) {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
    }

private Q_SLOTS:
    void announcesUrlAndServesHttpsWithItsOwnCa() {
        QTemporaryDir dataDir;
        QProcess process;
        const Started started = startServer(process, dataDir.path());
        QVERIFY2(!started.url.isEmpty(), qPrintable(started.output));
        const QString caPath = QDir(dataDir.path()).filePath("ca.pem");
        QVERIFY(started.output.contains(caPath));
        QVERIFY(started.output.contains("demo2026"));
        QFile ca(caPath);
        QVERIFY(ca.open(QIODevice::ReadOnly));
        const QByteArray caPem = ca.readAll();

        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(started.url + "/api/v1/captcha"));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QSslCertificate::fromData(caPem, QSsl::Pem));
        request.setSslConfiguration(ssl);
        QNetworkReply* reply = nam.get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(20000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        // The default of -1 keeps a missing code or a body that is not JSON from passing as the
        // success code 0.
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value("code").toInt(-1), 0);
        reply->deleteLater();

        // Without the CA the certificate is not trusted: nothing is switched off anywhere.
        // (A new manager: an open connection would be reused whatever the new request's SSL settings.)
        QNetworkAccessManager plainNam;
        QNetworkRequest untrusted(QUrl(started.url + "/api/v1/captcha"));
        QNetworkReply* refused = plainNam.get(untrusted);
        QSignalSpy refusedDone(refused, &QNetworkReply::finished);
        QVERIFY(refusedDone.wait(20000));
        QCOMPARE(refused->error(), QNetworkReply::SslHandshakeFailedError);
        refused->deleteLater();
        stopServer(process);

        QProcess again;
        const Started restarted = startServer(again, dataDir.path());
        QVERIFY2(!restarted.url.isEmpty(), qPrintable(restarted.output));
        QFile caAgain(caPath);
        QVERIFY(caAgain.open(QIODevice::ReadOnly));
        QCOMPARE(caAgain.readAll(), caPem);
        stopServer(again);
    }

    void refusesAMissingPackageFile() {
        QProcess process;
        process.setProgram(QStringLiteral(TARNWICK_DEVSERVER_EXECUTABLE));
        process.setArguments({"--port", "0", "--package-file", "/nonexistent/package.exe"});
        // Started directly because startServer merges the two output channels, while this test
        // wants the path on standard error.
        process.start();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains("/nonexistent/package.exe"));
    }
};

QTEST_GUILESS_MAIN(tst_DevServerProcess)
#include "tst_devserver_process.moc"
