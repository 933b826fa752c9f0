/*
 * Drives CrashReportSender against a real ServerFixture instead of a stub, so the checks read what
 * the server stored. init() starts the server, signs in and builds the API service on the
 * fixture's client, and cleanup() takes these down in reverse. The sending tests cover a report
 * that arrives and one whose upload fails, while the description rows need only the report text.
 */
#include "accounts/ServerFixture.h"
#include "feedback/CrashReportSender.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// The signal and version lines feed the description, and the second backtrace line carries a token
// that must be gone before sending.
const QByteArray kReport =
    "星梭工坊崩溃报告\n"
    "format: 1\n"
    "version: 1.0.0 (1)\n"
    "build-id: 0123abcd\n"
    "signal: 11 SIGSEGV\n"
    "address: 0x0000000000000000\n"
    "backtrace:\n"
    "/opt/tarnwick/tarnwick(+0x1234)[0x55d0c0a01234]\n"
    "/opt/tarnwick/tarnwick?access_token=eyWuuKaoJkTMEjF1JxO8.eyJzdWIiOiIxIn0.c2ln [0x2]\n"
    "modules:\n"
    "0x0000000000001000 0x0000000000002000 0x0000000000001000 - /opt/tarnwick/tarnwick\n";
} // namespace

// A crash report sent to the reference server: passed through the log sanitiser, uploaded as the
// feedback's log under "运行异常", and stored by the server exactly as shown beforehand.
class TestCrashReportSend : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerFixture> m_fx;
    std::unique_ptr<FeedbackApiService> m_api;
    // No test moves this clock, so the report's timestamp can be compared exactly with nowMs().
    ManualClock m_clock{1'765'000'000'000};

    QString writeReport() {
        const QString path = m_fx->dir.filePath(QStringLiteral("crash-1765000000-42.txt"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(kReport);
        // The local QFile closes as the function returns, so the text is on disk before
        // sendableText() opens the path.
        return path;
    }

private slots:
    void init() {
        m_fx = std::make_unique<ServerFixture>();
        QString error;
        QVERIFY2(m_fx->start(&error), qPrintable(error));
        QCoro::waitFor(m_fx->signIn());
        m_api = std::make_unique<FeedbackApiService>(*m_fx->client);
    }
    void cleanup() {
        if (m_fx)
            m_fx->closeClient();
        // The service was built on the fixture's client, so it goes before the fixture.
        m_api.reset();
        m_fx.reset();
    }

    void theSanitisedReportReachesTheServer() {
        const std::optional<QByteArray> text = CrashReportSender::sendableText(writeReport());
        QVERIFY(text);
        QVERIFY(text->contains("signal: 11 SIGSEGV"));
        QVERIFY(!text->contains("eyWuuKaoJkTMEjF1JxO8"));

        CrashReportSender sender(*m_api, m_clock);
        const Result<FeedbackSubmissionResponse> sent = QCoro::waitFor(sender.send(*text));
        // The message may be evaluated on success too, when there is no failure to dereference,
        // hence the inner check.
        QVERIFY2(sent.isSuccess(), qPrintable(sent.failure() ? sent.failure()->message() : QString()));

        const QJsonArray reports = m_fx->server.feedbackReports();
        QCOMPARE(reports.size(), 1);
        const QJsonObject report = reports.first().toObject();
        QCOMPARE(report.value("feedback_id").toString(), sent.value().feedbackId);
        QCOMPARE(report.value("issue_type").toString(), QStringLiteral("runtime_error"));
        QCOMPARE(report.value("frequency").toString(), QStringLiteral("once"));
        QCOMPARE(report.value("timestamp").toInteger(), m_clock.nowMs());
        QCOMPARE(report.value("description").toString(),
                 QStringLiteral("星梭工坊意外退出（SIGSEGV），版本 1.0.0 (1)。崩溃报告见附带的日志。"));
        // Comparing with *text, not kReport, shows that the server holds the sanitised bytes
        // unchanged.
        QCOMPARE(m_fx->server.feedbackFile(report.value("log_url").toString()), *text);
    }

    void aFailedUploadSubmitsNothing() {
        devserver::InjectedFault fault;
        // Only the log upload is made to fail; the submit endpoint would still answer, so an empty
        // report list means send() stopped after the upload.
        fault.path = FeedbackApiService::kLogUploadPath;
        fault.httpStatus = 500;
        m_fx->server.injectFault(fault);
        CrashReportSender sender(*m_api, m_clock);
        const Result<FeedbackSubmissionResponse> sent = QCoro::waitFor(sender.send(kReport));
        QVERIFY(sent.isFailure());
        QCOMPARE(sent.failure()->message(), QStringLiteral("反馈网络异常"));
        QVERIFY(m_fx->server.feedbackReports().isEmpty());
    }

    void description_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("description");
        QTest::newRow("windows")
            << QByteArray("version: 2.0.0 (7)\nexception: 0xc0000005 EXCEPTION_ACCESS_VIOLATION\n")
            << "星梭工坊意外退出（EXCEPTION_ACCESS_VIOLATION），版本 2.0.0 (7)。崩溃报告见附带的日志。";
        // Without a signal, exception or version line, both the bracketed name and the version
        // clause drop out, leaving a plain sentence.
        QTest::newRow("no fields") << QByteArray("garbled\n") << "星梭工坊意外退出。崩溃报告见附带的日志。";
    }
    void description() {
        QFETCH(QByteArray, text);
        QFETCH(QString, description);
        QCOMPARE(CrashReportSender::description(text), description);
    }
};

QTEST_GUILESS_MAIN(TestCrashReportSend)
#include "tst_crashreport_send.moc"
