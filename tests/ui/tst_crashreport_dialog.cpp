/*
 * Each test writes crash report files into a temporary folder, starts the client with that folder
 * as its report source, signs in and drives the dialog that appears. Results are checked on three
 * sides: the dialog on screen, the reports the fixture's server received, and whether the files
 * still exist on disk. Sending and declining remove the files, while a failed send and closing
 * with Escape keep them. The order is fixed: init() makes the fixture and folder, the test writes
 * its reports, then the client starts, and the sign-in comes last because the offer waits for it.
 */
#include "ui/ClientRootFixture.h"

#include "feedback/CrashReportSender.h"
#include "ui/dialogs/CrashReportDialog.h"
#include "ui/kit/ErrorBanner.h"
#include "ui/kit/Theme.h"

#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// Builds a report in which the signal line alone varies: reportText(11, "SIGSEGV") yields "signal:
// 11 SIGSEGV", since the first arg() fills %1 and the second %2. The result is UTF-8 because the
// heading is Chinese and the tests later compare bytes.
QByteArray reportText(int signal, const char* name) {
    return QStringLiteral(
               "星梭工坊崩溃报告\nformat: 1\nversion: 1.0.0 (1)\nbuild-id: 4f1c\ntime: 1765000000\n"
               "signal: %1 %2\ncode: 1\naddress: 0x0000000000000010\nthread: 4242\nbacktrace:\n"
               "/opt/tarnwick/tarnwick(+0x81d2f)[0x000055d0c0a81d2f]\n"
               "/opt/tarnwick/tarnwick(+0x7a0b1)[0x000055d0c0a7a0b1]\nmodules:\n"
               "0x000055d0c0a00000 0x000055d0c1234000 0x000055d0c0a00000 4f1c /opt/tarnwick/tarnwick\n")
        .arg(signal)
        .arg(QLatin1String(name))
        .toUtf8();
}
} // namespace

// The offer of the last run's crash reports in the client main() composes, against the reference
// server: shown once somebody is signed in, over the page shown; what is sent is shown first.
class TestCrashReportDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<ClientRootFixture> m_fx;
    // Lies inside the fixture's own directory and is set anew by init(), so reports kept by one
    // test are not offered in the next.
    QString m_crashes;

    // The time goes into the file name, so two reports in one test need different times or the
    // second overwrites the first. The "time:" line inside the text is fixed by reportText() and
    // does not follow this argument.
    QString writeReport(qint64 time, const QByteArray& text) {
        const QString path = QDir(m_crashes).filePath(QStringLiteral("crash-%1-99.txt").arg(time));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        return path;
    }
    void startClient() {
        // The hook has to be in place before start(), which composes the client's services; set
        // later, the client would not look in the test's folder.
        m_fx->extend = [this](UiServices& ui) { ui.crashReportsDir = m_crashes; };
        QString error;
        QVERIFY2(m_fx->start(&error), qPrintable(error));
    }
    // Searches the window afresh on each call, so a null result means that the dialog has been
    // destroyed or was not created. The tests wait on this to see it close.
    CrashReportDialog* dialog() const { return m_fx->app->window()->findChild<CrashReportDialog*>(); }
    // Checks that a user could press the button before pressing it, as a mouse event sent to a
    // hidden or disabled button would have no effect and the failure would surface later and less
    // clearly.
    static void click(QPushButton* button) {
        QVERIFY(button && button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Returns null when the sign-in fails or when no visible dialog appears within 10 seconds, so
    // callers check the pointer before using it.
    CrashReportDialog* signInAndWaitForOffer() {
        if (!m_fx->signIn())
            return nullptr;
        if (!QTest::qWaitFor([this] { return dialog() && dialog()->isVisible(); }, 10000))
            return nullptr;
        return dialog();
    }

private slots:
    void init() {
        m_fx = std::make_unique<ClientRootFixture>();
        m_crashes = m_fx->dir.filePath(QStringLiteral("crashes"));
        QDir().mkpath(m_crashes);
    }
    void cleanup() { m_fx.reset(); }

    void offeredAfterSigningInAndSentAsShown() {
        const QString report = writeReport(1765000000, reportText(11, "SIGSEGV"));
        startClient();
        QVERIFY(QTest::qWaitForWindowExposed(m_fx->app->window()));
        // The sign-in page has no session to send with: nothing is offered there, once everything queued
        // at start-up has run.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!dialog());

        CrashReportDialog* offer = signInAndWaitForOffer();
        QVERIFY(offer);
        QCOMPARE(offer->accessibleName(), QStringLiteral("星梭工坊上次意外退出"));
        // The preview starts hidden, and the first press of the send button merely reveals it; the
        // confirm button does the sending.
        QVERIFY(!offer->preview()->isVisible());
        click(offer->sendButton());
        QVERIFY(offer->preview()->isVisible());
        // Taken from the file before confirming, because a successful send deletes the report and
        // there would be nothing left to compare with.
        const std::optional<QByteArray> expected = CrashReportSender::sendableText(report);
        QVERIFY(expected);
        QCOMPARE(offer->preview()->toPlainText().toUtf8(), *expected);
        // Showing the preview must not have sent anything yet.
        QVERIFY(m_fx->server.feedbackReports().isEmpty());

        click(offer->confirmButton());
        QTRY_COMPARE(m_fx->server.feedbackReports().size(), 1);
        const QJsonObject sent = m_fx->server.feedbackReports().first().toObject();
        QCOMPARE(sent.value("issue_type").toString(), QStringLiteral("runtime_error"));
        // The report refers to its text by log_url; following that to the stored upload proves
        // that the bytes received are the bytes previewed.
        QCOMPARE(m_fx->server.feedbackFile(sent.value("log_url").toString()), *expected);
        // Waiting for the dialog to go first means the file is looked for after the send has been
        // completed on the client's side too.
        QTRY_VERIFY(!dialog());
        QVERIFY(!QFile::exists(report));
        QTRY_COMPARE(ToastHelper::currentText(), QStringLiteral("✓ 崩溃报告已发送，感谢您的反馈"));
    }

    void notSendingDeletesEveryReport() {
        // The times differ by 100 seconds, giving crash-1765000000-99.txt and
        // crash-1765000100-99.txt, two files for the one offer to count.
        const QStringList reports{writeReport(1765000000, reportText(11, "SIGSEGV")),
                                  writeReport(1765000100, reportText(6, "SIGABRT"))};
        startClient();
        CrashReportDialog* offer = signInAndWaitForOffer();
        QVERIFY(offer);
        // The count may stand in any label of the dialog, so the search covers them all instead of
        // depending on an object name.
        bool countShown = false;
        for (QLabel* label : offer->findChildren<QLabel*>())
            countShown = countShown || label->text().contains(QStringLiteral("2 份崩溃报告"));
        QVERIFY(countShown);
        click(offer->discardButton());
        QTRY_VERIFY(!dialog());
        for (const QString& report : reports)
            QVERIFY(!QFile::exists(report));
        QVERIFY(m_fx->server.feedbackReports().isEmpty());
    }

    void aFailedSendKeepsTheReportForAnotherTry() {
        const QString report = writeReport(1765000000, reportText(7, "SIGBUS"));
        startClient();
        CrashReportDialog* offer = signInAndWaitForOffer();
        QVERIFY(offer);
        // Set after the sign-in and limited to the log upload path, so the fault meets the upload
        // of the report text and not an earlier request.
        devserver::InjectedFault fault;
        fault.path = FeedbackApiService::kLogUploadPath;
        fault.httpStatus = 500;
        m_fx->server.injectFault(fault);
        click(offer->sendButton());
        click(offer->confirmButton());
        QTRY_VERIFY(offer->errorBanner()->isVisible());
        QCOMPARE(offer->errorBanner()->message(), QStringLiteral("发送失败：反馈网络异常"));
        // The file must outlive the failure, since the second confirm sends from the same open
        // dialog.
        QVERIFY(QFile::exists(report));
        QVERIFY(m_fx->server.feedbackReports().isEmpty());
        // The fault was for one request: the second try goes through.
        click(offer->confirmButton());
        QTRY_COMPARE(m_fx->server.feedbackReports().size(), 1);
        QTRY_VERIFY(!dialog());
        QVERIFY(!QFile::exists(report));
    }

    void closingKeepsTheReports() {
        const QString report = writeReport(1765000000, reportText(11, "SIGSEGV"));
        startClient();
        CrashReportDialog* offer = signInAndWaitForOffer();
        QVERIFY(offer);
        QTest::keyClick(offer, Qt::Key_Escape);
        QTRY_VERIFY(!dialog());
        QVERIFY(QFile::exists(report));
    }

    void noReportNoOffer() {
        startClient();
        QVERIFY(m_fx->signIn());
        // An absent dialog gives nothing to wait for, so the queued events are run through once
        // before looking.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!dialog());
    }

    // Pictures of the offer and of what will be sent, light and dark, at the process's scale
    // (QT_SCALE_FACTOR=1.5 gives the 150 % ones); saved to TARNWICK_SCREENSHOT_DIR when set.
    void pictures() {
        if (!qEnvironmentVariableIsSet("TARNWICK_SCREENSHOT_DIR"))
            QSKIP("TARNWICK_SCREENSHOT_DIR not set");
        const QString dir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
        QDir().mkpath(dir);
        writeReport(1765000000, reportText(11, "SIGSEGV"));
        startClient();
        QWidget* window = m_fx->app->window();
        CrashReportDialog* offer = signInAndWaitForOffer();
        QVERIFY(offer);
        window->resize(1200, 860);
        const QString scale =
            qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? QStringLiteral("-150") : QString();
        // Takes each picture in both themes. It waits until the theme's transition widget is gone,
        // which would otherwise be caught in the picture, then applies pending layout requests
        // before grabbing. With QT_SCALE_FACTOR set, "crash-offer" gives crash-offer-light-150.png
        // and crash-offer-dark-150.png.
        const auto shoot = [&](const QString& name) {
            for (const bool dark : {false, true}) {
                Theme::instance().setDark(dark);
                QTRY_VERIFY(!window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::processEvents();
                QVERIFY(window->grab().save(QDir(dir).filePath(
                    QStringLiteral("%1-%2%3.png").arg(name, dark ? "dark" : "light", scale))));
            }
        };
        shoot(QStringLiteral("crash-offer"));
        click(offer->sendButton());
        shoot(QStringLiteral("crash-preview"));
        // The theme is one instance for the whole process, so it is put back to light for whatever
        // runs next.
        Theme::instance().setDark(false);
    }
};

QTEST_MAIN(TestCrashReportDialog)
#include "tst_crashreport_dialog.moc"
