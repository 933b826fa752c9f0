/*
 * Starts a whole client against the fixture's server, signs it in, and checks that its services,
 * window, dialogs and tray are wired to each other. A test acts on one end, such as a service call
 * or a mouse click, and looks for the effect at the other. Effects that need the event loop are
 * awaited with the QTRY macros; plain checks mark results that must be there at once. Link opening
 * goes to a recorder shared by the tests, so they can tell which URLs were asked for.
 */
#include "ClientRootFixture.h"

#include "config/SystemConfig.h"
#include "control/AssistantControlProvider.h"
#include "control/ScriptRunning.h"
#include "net/ApiClient.h"
#include "net/ApiConstants.h"
#include "ui/dialogs/ControlDialogs.h"
#include "ui/dialogs/UiControlPresenter.h"
#include "ui/pages/myassistants/MyScriptPage.h"
#include "ui/pages/store/ScriptListPage.h"
#include "ui/shell/LinkOpener.h"
#include "ui/shell/TrayService.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <optional>

using namespace tarnwick;

namespace {
// Runs a request on its own and keeps its answer where the test can look at it.
QCoro::Task<> answerInto(QCoro::Task<TransportResult> call, std::optional<TransportResult>* answer) {
    *answer = co_await std::move(call);
}
} // namespace

// The composition root main() runs: the catalogue routes are the real pages, assistant control presents
// through the window, and the tray follows the running-assistant record.
class TestClientRoot : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and each data row, so no test sees another's
    // client or recorded links. The recorder goes in before the client starts.
    void init() {
        m_opened.clear();
        LinkOpener::setOpener([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
        m_fx = std::make_unique<test::ClientRootFixture>();
        QString error;
        QVERIFY2(m_fx->start(&error), qPrintable(error));
        QVERIFY(m_fx->signIn());
    }
    void cleanup() { m_fx.reset(); }

    void quittingAnswersRequestsStillOnTheWire() {
        // A request still on the wire when the client quits is answered while the objects that asked
        // are still there, rather than left waiting for ever.
        const QString path = ApiConstants::kClientSystemConfig;
        // Counted relative to now, because the client may already have asked for this path itself.
        const int before = m_fx->server.requestCount(QStringLiteral("GET"), path);
        // Has to be set before the request is sent. A minute is far beyond the wait below, so the
        // server cannot answer before the client is gone.
        m_fx->server.delayNext(path, 60000);
        std::optional<TransportResult> answer;
        // A QCoro task starts at once and runs on when its handle is dropped, so the result can be
        // ignored here. The coroutine writes through the pointer later.
        answerInto(m_fx->services->apiClient->get(path), &answer);
        QTRY_COMPARE(m_fx->server.requestCount(QStringLiteral("GET"), path), before + 1);
        m_fx->app.reset();
        // No event loop runs between the reset and this check, so the answer must have arrived
        // during the teardown itself.
        QVERIFY(answer.has_value());
        QVERIFY(answer->isError());
        QCOMPARE(answer->error().kind, TransportErrorKind::Cancelled);
    }

    void catalogueRoutesShowTheirPages() {
        QTRY_VERIFY(m_fx->page<ScriptListPage>());
        m_fx->navigator()->replace(QStringLiteral("/my-scripts"));
        QVERIFY(m_fx->page<MyScriptPage>());
    }

    void deletingAsksThroughTheInstalledPresenter() {
        QVERIFY(m_fx->app->controlPresenter());
        QTRY_VERIFY(m_fx->services->myScripts->findScriptById(QStringLiteral("demo-assistant")));
        m_fx->services->control->deleteAssistant(QStringLiteral("demo-assistant"));
        DeleteConfirmDialog* dialog = nullptr;
        // The macro evaluates its expression again on each try, so the assignment inside repeats
        // the lookup until the dialog exists.
        QTRY_VERIFY((dialog = m_fx->app->window()->findChild<DeleteConfirmDialog*>()));
        QVERIFY(dialog->isVisible());
        QStringList texts;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY2(texts.contains(QStringLiteral("确定删除「星梭示例助手」？")), qPrintable(texts.join('|')));
        const auto buttons = dialog->findChildren<QPushButton*>();
        const auto cancel = std::find_if(buttons.begin(), buttons.end(),
                                         [](QPushButton* b) { return b->text() == QStringLiteral("取消"); });
        QVERIFY(cancel != buttons.end());
        QTest::mouseClick(*cancel, Qt::LeftButton);
        QTRY_VERIFY(!m_fx->app->window()->findChild<DeleteConfirmDialog*>());
        // Cancelling must leave no trace: no status for the assistant, and its entry still in the
        // list.
        QVERIFY(!m_fx->services->control->statusOf(QStringLiteral("demo-assistant")));
        QVERIFY(m_fx->services->myScripts->findScriptById(QStringLiteral("demo-assistant")));
    }

    void updateFailureDialogOffersRetryThenCustomerService() {
        UiControlPresenter* presenter = m_fx->app->controlPresenter();
        m_fx->services->systemConfig->ensureLoaded();
        QTRY_VERIFY(!m_fx->services->systemConfig->state().isPending());

        // First failure with attempts left: only retry is offered. Below, the same request with
        // three failures and the attempts used up swaps it for customer service.
        UpdateFailureDialogRequest request{QStringLiteral("demo-assistant"), QStringLiteral("下载失败"), 1,
                                           false};
        // The task stays open until the user chooses, so it is kept here and awaited only after
        // the click.
        auto retry = presenter->showUpdateFailure(request);
        UpdateFailureDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = m_fx->app->window()->findChild<UpdateFailureDialog*>()));
        QVERIFY(dialog->retryButton());
        QCOMPARE(dialog->retryButton()->text(), QStringLiteral("重试更新"));
        QVERIFY(!dialog->serviceButton());
        // A tap beside the card does not close it.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!dialog->isFinished());
        QTest::mouseClick(dialog->retryButton(), Qt::LeftButton);
        QCOMPARE(QCoro::waitFor(std::move(retry)), UpdateFailureChoice::Retry);

        request.failureCount = 3;
        request.attemptsUsedUp = true;
        auto used = presenter->showUpdateFailure(request);
        // The first dialog may still be a child of the window, so a finished one does not count as
        // the new one.
        QTRY_VERIFY((dialog = m_fx->app->window()->findChild<UpdateFailureDialog*>()) &&
                    !dialog->isFinished());
        QVERIFY(!dialog->retryButton());
        QVERIFY(dialog->serviceButton());
        QCOMPARE(dialog->serviceButton()->text(), QStringLiteral("联系在线客服"));
        QCOMPARE(dialog->serviceButton()->accessibleName(), QStringLiteral("联系在线客服"));
        QTest::mouseClick(dialog->serviceButton(), Qt::LeftButton);
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().path(), QStringLiteral("/support"));
        // Ending the dialog without a retry must reach the caller as Close.
        dialog->done(0);
        QCOMPARE(QCoro::waitFor(std::move(used)), UpdateFailureChoice::Close);
    }

    void customerServiceLinkProblemsAreToasted_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("toast");
        QTest::newRow("empty") << QString() << QStringLiteral("客服链接未配置，请联系管理员");
        QTest::newRow("no scheme") << QStringLiteral("support page") << QStringLiteral("客服链接无效");
        // A well-formed URL is not enough: this one has a scheme and a host, yet gets the same
        // toast as text without a scheme.
        QTest::newRow("ftp") << QStringLiteral("ftp://example.com/help") << QStringLiteral("客服链接无效");
    }
    void customerServiceLinkProblemsAreToasted() {
        QFETCH(QString, url);
        QFETCH(QString, toast);
        UpdateFailureDialog::openCustomerService(url);
        QCOMPARE(ToastHelper::currentText(), toast);
        // A refused link must not reach the opener at all.
        QVERIFY(m_opened.isEmpty());
    }

    void trayTooltipFollowsTheRunningRecord() {
        TrayService* tray = m_fx->app->context().tray;
        QVERIFY(tray);
        // The tray icon is set up once the window has been drawn.
        QTRY_COMPARE(tray->toolTip(), QStringLiteral("星梭工坊"));
        QVERIFY(m_fx->services->scriptRunning->markAsRunning(QStringLiteral("demo-assistant"),
                                                             QStringLiteral("星梭示例助手")));
        QCOMPARE(tray->toolTip(), QStringLiteral("星梭示例助手 - 运行中 00:00:00"));
        // The wait polls much more often than once a second, so it catches 00:00:01 before the
        // text moves on.
        QTRY_COMPARE_WITH_TIMEOUT(tray->toolTip(), QStringLiteral("星梭示例助手 - 运行中 00:00:01"), 3000);
        m_fx->services->scriptRunning->stopScript();
        // The text after a stop differs from the one at start-up, which has no hint to click.
        QCOMPARE(tray->toolTip(), QStringLiteral("星梭工坊 - 点击打开客户端"));
    }

private:
    std::unique_ptr<test::ClientRootFixture> m_fx;
    QList<QUrl> m_opened;
};

QTEST_MAIN(TestClientRoot)
#include "tst_clientroot.moc"
