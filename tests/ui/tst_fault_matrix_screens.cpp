/*
 * Runs three user journeys once for each fault row, with the client talking to the server through
 * a proxy that can be made to fail. A journey brings its screen to the point just before the
 * request, injects the fault and then clicks. If the fault kind is one that fails, it waits for a
 * visible message, restores the network and retries as a user would; otherwise the click alone
 * must succeed. Both ways end in the same final wait, and the steps are reported through figure().
 */
#include "FaultMatrix.h"

#include "feedback/FeedbackServices.h"
#include "feedback/FeedbackSubmitNotifier.h"
#include "feedback/FeedbackTypes.h"
#include "ui/kit/AppDropDown.h"
#include "ui/kit/ErrorBanner.h"
#include "ui/pages/feedback/FeedbackPage.h"
#include "ui/pages/store/PageStates.h"
#include "ui/pages/store/ScriptListPage.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>

using namespace tarnwick;
using test::FaultMatrix;

// Sign-in, the store and a feedback report through the fault proxy under each fault kind (the journeys
// with downloads and payments are in tst_fault_matrix_transfers, so that both run side by side).
class TestFaultMatrixScreens : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each data row, also after a failed one, so the next row's start()
    // begins from a stopped matrix.
    void cleanup() { m_matrix.stop(); }

    void signIn_data() { FaultMatrix::addRows(); }
    void signIn() {
        QFETCH(QString, fault);
        QString error;
        // The false leaves the client at the sign-in page, which this journey needs; store() and
        // feedback() pass true and begin signed in.
        QVERIFY2(m_matrix.start(fault, false, &error), qPrintable(error));
        test::ClientRootFixture& fx = *m_matrix.fx;
        QVERIFY(QTest::qWaitForWindowExposed(fx.app->window()));
        LoginPage* login = nullptr;
        // The assignment sits inside the waited condition, so each poll looks the page up again
        // and the pointer is set once the wait succeeds. The extra parentheses keep it a single
        // macro argument.
        QTRY_VERIFY_WITH_TIMEOUT((login = qobject_cast<LoginPage*>(fx.navigator()->currentPage())),
                                 FaultMatrix::kStepMs);
        QTest::keyClicks(login->usernameField()->lineEdit(),
                         QString::fromLatin1(devserver::DevServer::demoUsername));
        QTest::keyClicks(login->passwordField()->lineEdit(),
                         QString::fromLatin1(devserver::DevServer::demoPassword));

        // The form is filled in first, so the fault is in force just for the request that the
        // click causes.
        m_matrix.inject();
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        if (m_matrix.fails()) {
            QTRY_VERIFY_WITH_TIMEOUT(login->errorBanner()->isVisible(), FaultMatrix::kStepMs);
            m_matrix.figure("sign-in", "fault to the message");
            const QString message = login->errorBanner()->message();
            QVERIFY(!message.isEmpty());
            qInfo().noquote()
                << QStringLiteral("figure: matrix: %1: sign-in: the page says \"%2\"").arg(fault, message);
            // A message alone is not enough: the client must also not have moved on to the
            // signed-in shell.
            QVERIFY(!fx.shell());
            m_matrix.recover();
            // The user's first try after the network is back signs in.
            QTRY_VERIFY_WITH_TIMEOUT(login->loginButton()->isEnabled(), FaultMatrix::kStepMs);
            QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        }
        // Reached by both kinds of fault: after the retry for those that fail, straight after the
        // first click for the others.
        QTRY_VERIFY_WITH_TIMEOUT(fx.shell(), FaultMatrix::kStepMs);
        m_matrix.figure("sign-in",
                        m_matrix.fails() ? "recovery to a working screen" : "fault to a working screen");
    }

    void store_data() { FaultMatrix::addRows(); }
    void store() {
        QFETCH(QString, fault);
        QString error;
        QVERIFY2(m_matrix.start(fault, true, &error), qPrintable(error));
        test::ClientRootFixture& fx = *m_matrix.fx;
        ScriptListPage* store = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((store = fx.page<ScriptListPage>()) && storeWorks(store),
                                 FaultMatrix::kStepMs);
        // The baseline for the final wait. The list from before the fault is still on screen, so
        // without this count storeWorks() could be true before the refresh had done anything.
        const int listed =
            fx.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/v1/assistants"));

        m_matrix.inject();
        QTest::mouseClick(store->refreshButton(), Qt::LeftButton);
        if (m_matrix.fails()) {
            // Either sign counts as telling the user: the page's own error view or the client's
            // offline banner.
            QTRY_VERIFY_WITH_TIMEOUT(store->body()->currentWidget() == store->errorView() ||
                                         m_matrix.offlineBannerShows(),
                                     FaultMatrix::kStepMs);
            m_matrix.figure("store", "fault to the message");
            m_matrix.recover();
            // The error's "重新加载", unless the client reloaded by itself first.
            if (store->body()->currentWidget() == store->errorView())
                QTest::mouseClick(store->errorView()->retryButton(), Qt::LeftButton);
        }
        // Needs a fresh list request as well as a working page: with 1 request listed before the
        // fault, the count must reach at least 2. The offline banner must have gone too.
        QTRY_VERIFY_WITH_TIMEOUT(
            fx.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/v1/assistants")) > listed &&
                storeWorks(store) && !m_matrix.offlineBannerShows(),
            FaultMatrix::kStepMs);
        m_matrix.figure("store",
                        m_matrix.fails() ? "recovery to a working screen" : "fault to a working screen");
    }

    void feedback_data() { FaultMatrix::addRows(); }
    void feedback() {
        QFETCH(QString, fault);
        QString error;
        QVERIFY2(m_matrix.start(fault, true, &error), qPrintable(error));
        test::ClientRootFixture& fx = *m_matrix.fx;
        fx.navigator()->push(QStringLiteral("/feedback"));
        FeedbackPage* page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = fx.page<FeedbackPage>()), FaultMatrix::kStepMs);
        page->findChild<AppDropDown*>(QStringLiteral("FeedbackIssueType"))
            ->setSelectedValue(int(FeedbackIssueType::runtimeError));
        auto* description = page->findChild<QPlainTextEdit*>(QStringLiteral("FeedbackDescription"));
        // Typed as key events, in plain ASCII, which keyClicks() can turn into keys.
        QTest::keyClicks(description, QStringLiteral("The report is sent through a network fault."));
        for (QRadioButton* radio : page->findChildren<QRadioButton*>())
            if (radio->text() == QStringLiteral("偶尔"))
                QTest::mouseClick(radio, Qt::LeftButton);
        QPushButton* submit = FaultMatrix::visibleButton(page, QStringLiteral("提交"));
        QVERIFY(submit);
        // Taken from the client's services and not from the page, so its state can still be read
        // at the end, when the page has closed.
        FeedbackSubmitNotifier& notifier = fx.services->feedback->notifier();

        m_matrix.inject();
        QTest::mouseClick(submit, Qt::LeftButton);
        if (m_matrix.fails()) {
            QTRY_VERIFY_WITH_TIMEOUT(!page->bannerText().isEmpty() || m_matrix.offlineBannerShows(),
                                     FaultMatrix::kStepMs);
            m_matrix.figure("feedback", "fault to the message");
            m_matrix.recover();
            // The report goes once the server is back; one that gave up is sent again by "重试".
            QTRY_VERIFY_WITH_TIMEOUT(!fx.page<FeedbackPage>() || !notifier.state().isBusy(),
                                     FaultMatrix::kStepMs);
            // The wait above ends either with the page closed, meaning the report went by itself,
            // or with the page open and no submission running. Looking the page up again also
            // tells whether the page pointer may still be used.
            if (fx.page<FeedbackPage>()) {
                QPushButton* retry = FaultMatrix::visibleButton(page, QStringLiteral("重试"));
                QVERIFY(retry);
                QTest::mouseClick(retry, Qt::LeftButton);
            }
        }
        // The page leaves by itself after a successful submission, so its absence is the signal to
        // wait for.
        QTRY_VERIFY_WITH_TIMEOUT(!fx.page<FeedbackPage>(), FaultMatrix::kStepMs);
        m_matrix.figure("feedback",
                        m_matrix.fails() ? "recovery to the report sent" : "fault to the report sent");
        QCOMPARE(notifier.state().kind, FeedbackSubmissionState::Kind::success);
        // Exactly one report: a retry after the fault must not leave a second copy on the server.
        QCOMPARE(fx.server.feedbackReports().size(), 1);
    }

private:
    // Looks at the page and at the state behind it: scripts are shown, the error view is not,
    // nothing is loading and no error is set. Checking the widget alone would accept a list whose
    // reload is still under way. It needs a started matrix, as it reads the services through the
    // fixture.
    bool storeWorks(ScriptListPage* store) const {
        const ScriptListState& state = m_matrix.fx->services->scriptList->state();
        return store->body()->currentWidget() != store->errorView() && !store->shownScripts().isEmpty() &&
               !state.isLoading && !state.errorMessage;
    }

    // One object serves all rows; each row starts it anew and cleanup() stops it, so fx is to be
    // used between those two calls.
    FaultMatrix m_matrix;
};

QTEST_MAIN(TestFaultMatrixScreens)
#include "tst_fault_matrix_screens.moc"
