#include "ClientRootFixture.h"

#include "commerce/CommerceServices.h"
#include "commerce/Purchase.h"
#include "control/AssistantControlProvider.h"
#include "faultproxy/FaultProxy.h"
#include "net/ApiClient.h"
#include "net/ApiConstants.h"
#include "net/NetworkStatus.h"
#include "net/ProxyPolicy.h"
#include "net/TokenManager.h"
#include "ui/dialogs/ControlDialogs.h"
#include "ui/kit/QrCodeView.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/commerce/PurchasePages.h"
#include "ui/pages/myassistants/MyAssistCard.h"
#include "ui/pages/myassistants/MyScriptPage.h"
#include "ui/pages/myassistants/UpdateProgressIndicator.h"
#include "ui/pages/store/PageStates.h"
#include "ui/pages/store/ScriptListPage.h"
#include "ui/shell/OfflineBanner.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

using namespace tarnwick;
using faultproxy::FaultProxy;
using faultproxy::Faults;

namespace {

constexpr int kLongWaitMs = 30000;
const QString kDemo = QStringLiteral("demo-assistant");

QPushButton* buttonWithText(QWidget* root, const QString& text) {
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

bool showsText(QWidget* root, const QString& text) {
    const auto labels = root->findChildren<QLabel*>();
    return std::any_of(labels.cbegin(), labels.cend(),
                       [&](const QLabel* l) { return l->isVisible() && l->text().contains(text); });
}

// How long each step took, printed so that a run shows the figures of every fault kind.
void report(const char* what, qint64 ms) {
    qInfo().noquote() << QStringLiteral("%1: %2 ms").arg(QString::fromLatin1(what)).arg(ms);
}

} // namespace

// The client as main() composes it, reaching the reference server through the fault proxy (the manual
// proxy setting), with shrunk time-outs: every fault ends in the screen's own message within the
// time-outs, the signed-in frame shows one offline banner instead of a toast per failed request, and the
// client comes back by itself when the network does.
class TestNetworkUi : public QObject {
    Q_OBJECT
private slots:
    void init() {
        devserver::DevServerOptions options;
        options.host = QStringLiteral("localhost");
        m_fx = std::make_unique<test::ClientRootFixture>(options);
        NetworkTimings& t = m_fx->networkTimings;
        t.api.connectTimeoutMs = 1500;
        t.api.sendTimeoutMs = t.api.receiveTimeoutMs = 1500;
        t.api.busyBackoffMs = 20;
        t.api.offlineProbeFirstMs = 100;
        t.api.offlineProbeMaxMs = 400;
        t.downloads.connectTimeoutMs = 1500;
        t.downloads.receiveTimeoutMs = 1500;
        t.downloads.resumeWaitMs = 50;
        t.downloads.maxResumes = 2;
        // One attempt per download: a retry from zero would only hide the resumes under test.
        t.repository.retryWaitsMs = {};
        m_proxy = std::make_unique<FaultProxy>();
        QVERIFY(m_proxy->listen());
        ProxySettings manual;
        manual.mode = ProxySettings::Mode::Manual;
        manual.host = QStringLiteral("127.0.0.1");
        manual.port = m_proxy->port();
        ProxyPolicy::instance().setSettings(manual);
        QString error;
        QVERIFY2(m_fx->start(&error), qPrintable(error));
        QVERIFY(m_fx->signIn());
        QVERIFY(m_proxy->tunnelsOpened() > 0);
    }
    void cleanup() {
        if (m_proxy)
            m_proxy->recover();
        m_fx.reset();
        m_proxy.reset();
        ProxySettings direct;
        direct.mode = ProxySettings::Mode::None;
        ProxyPolicy::instance().setSettings(direct);
    }

    // A store refresh on a stalled or refused network ends in the store's own error within the time-outs,
    // with the banner and without a toast; when the network is back the banner goes and the store
    // loads again by itself.
    void storeFailsVisiblyAndComesBack_data() {
        QTest::addColumn<bool>("stall");
        QTest::newRow("stall") << true;
        QTest::newRow("refuse") << false;
    }
    void storeFailsVisiblyAndComesBack() {
        QFETCH(bool, stall);
        ScriptListPage* store = nullptr;
        QTRY_VERIFY((store = m_fx->page<ScriptListPage>()) && !store->shownScripts().isEmpty());
        OfflineBanner* banner = m_fx->shell()->findChild<OfflineBanner*>();
        QVERIFY(banner);
        QVERIFY(!banner->isVisible());

        Faults faults;
        faults.stall = stall;
        faults.refuse = !stall;
        m_proxy->setFaults(faults);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(store->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(store->body()->currentWidget() == store->errorView(), 6000);
        report(stall ? "stall: fault to store error" : "refuse: fault to store error", clock.elapsed());
        QVERIFY(banner->isVisible());
        QVERIFY(showsText(banner, QStringLiteral("网络连接已断开，正在重试…")));
        QCOMPARE(ToastHelper::currentText(), QString());
        // Still signed in.
        QVERIFY(m_fx->shell());

        m_proxy->recover();
        clock.restart();
        QTRY_VERIFY_WITH_TIMEOUT(!banner->isVisible(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            store->body()->currentWidget() != store->errorView() && !store->shownScripts().isEmpty(), 5000);
        report(stall ? "stall: recovery to working store" : "refuse: recovery to working store",
               clock.elapsed());
    }

    // An outage spanning the refresh of the access token does not sign the user out; afterwards the
    // token is refreshed and the screens work.
    void outageSpanningATokenRefreshKeepsTheUserSignedIn() {
        TokenManager& tokens = *m_fx->services->tokenManager;
        const QString before = QCoro::waitFor(tokens.getAccessToken()).value().value_or(QString());
        QVERIFY(!before.isEmpty());
        Faults refuse;
        refuse.refuse = true;
        m_proxy->setFaults(refuse);
        // The access token falls due while the network is down; the proactive check runs now.
        const QString past = QDateTime::currentDateTime().addSecs(-60).toString(Qt::ISODate);
        QCoro::waitFor(tokens.updateAccessToken(before, past));
        const int tunnels = m_proxy->tunnelsOpened();
        m_fx->services->apiClient->startTokenRefreshTimer();
        OfflineBanner* banner = m_fx->shell()->findChild<OfflineBanner*>();
        QTRY_VERIFY(banner->isVisible());
        // The client keeps trying (its checks go on) and the session stays meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(m_proxy->tunnelsOpened() >= tunnels + 3, 5000);
        QVERIFY(m_fx->shell());
        QVERIFY(m_fx->services->auth->state().user.has_value());
        QVERIFY(QCoro::waitFor(tokens.getRefreshToken()).value().has_value());

        m_proxy->recover();
        QTRY_VERIFY_WITH_TIMEOUT(!banner->isVisible(), 5000);
        QTest::mouseClick(m_fx->page<ScriptListPage>()->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(QCoro::waitFor(tokens.getAccessToken()).value().value_or(before) != before,
                                 5000);
        QTRY_VERIFY(!m_fx->page<ScriptListPage>()->shownScripts().isEmpty());
        QVERIFY(m_fx->shell());
    }

    // The answer of "创建订单" is cut after the server made the order: trying again shows one QR code for
    // the one order on the server, with the right amount.
    void cutOrderAnswerStillMakesOneOrder() {
        ScriptModel script;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const ScriptModel& s : m_fx->services->scriptList->state().scripts)
                    if (!s.isFree && !s.priceOptions.isEmpty()) {
                        script = s;
                        return true;
                    }
                return false;
            }(),
            10000);
        const QString user = QString::fromLatin1(devserver::DevServer::demoUsername);
        const auto ordersOf = [&] {
            QList<devserver::DevServer::OrderSummary> mine;
            for (const auto& order : m_fx->server.orders(user))
                if (order.assistantId == script.id)
                    mine << order;
            return mine;
        };
        const qsizetype before = ordersOf().size();

        m_fx->navigator()->push(QStringLiteral("/scripts/purchase"), script.id);
        ScriptPurchasePage* page = nullptr;
        QTRY_VERIFY((page = m_fx->app->window()->findChild<ScriptPurchasePage*>()));
        const PriceOption option = script.priceOptions.first();
        page->purchase().setScript(script);
        page->purchase().selectDuration(option.days);
        QTRY_VERIFY(!page->purchase().state().payment.isLoadingMethods);
        QTRY_VERIFY(buttonWithText(page, QStringLiteral("立即购买")));

        m_fx->server.delayNext(ApiConstants::kOrders, 300);
        const auto cut = connect(&m_fx->server, &devserver::DevServer::requestHandled, m_proxy.get(),
                                 [this](const QString& method, const QString& path) {
                                     if (method == QLatin1String("POST") && path == ApiConstants::kOrders)
                                         m_proxy->cutOpenTunnels();
                                 });
        QTest::mouseClick(buttonWithText(page, QStringLiteral("立即购买")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->purchase().state().payment.status == PurchaseStatus::failed ||
                                     page->purchase().state().payment.status == PurchaseStatus::waiting,
                                 8000);
        disconnect(cut);
        QCOMPARE(ordersOf().size(), before + 1);
        if (page->purchase().state().payment.status == PurchaseStatus::failed) {
            QPushButton* again = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((again = buttonWithText(page, QStringLiteral("立即购买"))) ||
                                         (again = buttonWithText(page, QStringLiteral("重试"))) ||
                                         (again = buttonWithText(page, QStringLiteral("重新支付"))),
                                     5000);
            QTest::mouseClick(again, Qt::LeftButton);
        }
        QTRY_COMPARE_WITH_TIMEOUT(page->purchase().state().payment.status, PurchaseStatus::waiting, 8000);
        QTRY_VERIFY(page->findChild<QrCodeView*>());
        const auto orders = ordersOf();
        QCOMPARE(orders.size(), before + 1);
        QCOMPARE(orders.last().payments, 1);
        QCOMPARE(page->purchase().state().order->orderNo, orders.last().orderNo);
        QCOMPARE(qRound64(page->purchase().state().order->totalAmount * 100), orders.last().totalFen);
        QCOMPARE(qRound64(option.price * 100), orders.last().totalFen);
    }

    // A package download cut at random points five times still completes by resuming, verifies and
    // starts the assistant.
    void packageDownloadSurvivesFiveCuts() {
        MyAssistCard* card = myCard();
        QVERIFY(card);
        QVERIFY(card->body() == MyAssistCard::Body::NeedsDownload);
        const qint64 size = QFileInfo(devserver::DevServerOptions::defaultPackageFile()).size();
        QVERIFY(size > 64 * 1024);
        auto nextCut = [size] {
            Faults faults;
            faults.cutAfterBytes = size / 10 + QRandomGenerator::global()->bounded(size / 20);
            return faults;
        };
        m_proxy->setFaults(nextCut());
        connect(m_proxy.get(), &FaultProxy::tunnelCut, this, [this, nextCut] {
            if (m_proxy->tunnelsCut() < 5)
                m_proxy->setFaults(nextCut());
            else
                m_proxy->recover();
        });
        QTest::mouseClick(card->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(holds<RunningStatus>(m_fx->services->control->statusOf(kDemo)), kLongWaitMs);
        QCOMPARE(m_proxy->tunnelsCut(), 5);
        QVERIFY(!m_fx->app->window()->findChild<UpdateFailureDialog*>());
    }

    // Under a 200 KiB/s limit the card shows an honest speed and the time left.
    void throttledDownloadShowsSpeedAndTimeLeft() {
        MyAssistCard* card = myCard();
        QVERIFY(card);
        Faults slow;
        slow.bytesPerSecond = 200 * 1024;
        m_proxy->setFaults(slow);
        QTest::mouseClick(card->downloadButton(), Qt::LeftButton);
        std::optional<UpdatingStatus> seen;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto status = m_fx->services->control->statusOf(kDemo);
                if (!holds<UpdatingStatus>(status))
                    return false;
                const UpdatingStatus& updating = std::get<UpdatingStatus>(*status);
                if (!updating.speedBytesPerSec || !updating.remainingSeconds ||
                    updating.progress.value_or(0) < 0.2)
                    return false;
                seen = updating;
                return true;
            }(),
            kLongWaitMs);
        QVERIFY2(*seen->speedBytesPerSec > 120 * 1024 && *seen->speedBytesPerSec < 280 * 1024,
                 qPrintable(QString::number(*seen->speedBytesPerSec)));
        const QString detail = myCard()->progress()->detail();
        QVERIFY2(detail.contains(QStringLiteral("/s")) && detail.contains(QStringLiteral("剩余")),
                 qPrintable(detail));
        m_proxy->recover();
        QTRY_VERIFY_WITH_TIMEOUT(holds<RunningStatus>(m_fx->services->control->statusOf(kDemo)), kLongWaitMs);
    }

    // A download whose link stalls ends in "下载失败，请检查网络后重试" after the idle time-out; once the
    // network is back, the dialog's retry downloads and starts the assistant.
    void stalledDownloadFailsThenRetryWorks() {
        MyAssistCard* card = myCard();
        QVERIFY(card);
        Faults slow;
        slow.bytesPerSecond = 100 * 1024;
        m_proxy->setFaults(slow);
        QTest::mouseClick(card->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto status = m_fx->services->control->statusOf(kDemo);
                return holds<UpdatingStatus>(status) &&
                       std::get<UpdatingStatus>(*status).progress.value_or(0) > 0.05;
            }(),
            kLongWaitMs);
        Faults stall;
        stall.stall = true;
        m_proxy->setFaults(stall);
        QElapsedTimer clock;
        clock.start();
        UpdateFailureDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = m_fx->app->window()->findChild<UpdateFailureDialog*>()), 20000);
        report("download stall: fault to failure dialog", clock.elapsed());
        QVERIFY(showsText(dialog, QStringLiteral("下载失败，请检查网络后重试")));
        QVERIFY(dialog->retryButton());

        m_proxy->recover();
        clock.restart();
        QTest::mouseClick(dialog->retryButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(holds<RunningStatus>(m_fx->services->control->statusOf(kDemo)), kLongWaitMs);
        report("download stall: retry to running assistant", clock.elapsed());
    }

private:
    MyAssistCard* myCard() {
        m_fx->navigator()->replace(QStringLiteral("/my-scripts"));
        MyScriptPage* mine = nullptr;
        if (!QTest::qWaitFor([&] { return (mine = m_fx->page<MyScriptPage>()) && mine->cardFor(kDemo); },
                             10000))
            return nullptr;
        return mine->cardFor(kDemo);
    }

    std::unique_ptr<FaultProxy> m_proxy;
    std::unique_ptr<test::ClientRootFixture> m_fx;
};

QTEST_MAIN(TestNetworkUi)
#include "tst_network_ui.moc"
