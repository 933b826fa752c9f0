#include "ClientRootFixture.h"
#include "ToastRecorder.h"

#include "accounts/Auth.h"
#include "catalogue/MyScript.h"
#include "commerce/CommerceServices.h"
#include "commerce/MemberPurchase.h"
#include "commerce/Purchase.h"
#include "control/AssistantControlProvider.h"
#include "faultproxy/FaultProxy.h"
#include "feedback/FeedbackFiles.h"
#include "feedback/FeedbackServices.h"
#include "feedback/FeedbackSubmitNotifier.h"
#include "feedback/FeedbackTypes.h"
#include "net/ApiClient.h"
#include "net/ApiConstants.h"
#include "net/NetworkStatus.h"
#include "net/ProxyPolicy.h"
#include "net/TokenManager.h"
#include "ui/kit/AppDropDown.h"
#include "ui/pages/commerce/MembershipPage.h"
#include "ui/pages/commerce/PurchasePages.h"
#include "ui/pages/commerce/QrCodeArea.h"
#include "ui/pages/commerce/QrCodeView.h"
#include "ui/pages/feedback/FeedbackPage.h"
#include "ui/pages/feedback/FeedbackScreenshotPicker.h"
#include "ui/pages/myassistants/MyAssistCard.h"
#include "ui/pages/myassistants/MyScriptPage.h"
#include "ui/pages/myassistants/UpdateProgressIndicator.h"
#include "ui/pages/store/CardParts.h"
#include "ui/pages/store/PageStates.h"
#include "ui/pages/store/ScriptListPage.h"
#include "ui/shell/OfflineBanner.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace tarnwick;
using faultproxy::FaultProxy;
using faultproxy::Faults;
using test::ToastRecorder;

namespace {

// Every wait of this test is bounded by one of these, so that a fault the client does not survive fails
// the test instead of holding it.
constexpr int kTimeoutMs = 1000;
constexpr int kStepMs = 8000;
constexpr int kDownloadMs = 20000;
const QString kDemo = QStringLiteral("demo-assistant");
const QString kPackagePath = QStringLiteral("/downloads/packages/demo-assistant/demo-assistant.exe");

bool showsText(QWidget* root, const QString& text) {
    const auto labels = root->findChildren<QLabel*>();
    return std::any_of(labels.cbegin(), labels.cend(),
                       [&](const QLabel* l) { return l->isVisible() && l->text().contains(text); });
}

// The figures of every fault kind: from the fault to a visible message, from recovery to a working screen.
void report(const QString& fault, const char* what, qint64 ms) {
    qInfo().noquote()
        << QStringLiteral("figure: %1: %2: %3 ms").arg(fault, QString::fromLatin1(what)).arg(ms);
}

} // namespace

// The client as main() composes it, signed in and reaching the reference server through the fault proxy
// (the manual proxy setting), with shrunk time-outs: a stalled or lost network ends in the screen's own
// message within the time-outs, the signed-in frame shows one offline banner instead of a toast per
// failed request, the session survives, and the client comes back by itself when the network does.
class TestNetworkUi : public QObject {
    Q_OBJECT
private slots:
    void init() {
        devserver::DevServerOptions options;
        options.host = QStringLiteral("localhost");
        m_fx = std::make_unique<test::ClientRootFixture>(options);
        m_fx->shrinkNetworkTimeouts(kTimeoutMs);
        NetworkTimings& t = m_fx->networkTimings;
        // The client's four attempts per download, with short pauses: a link cut before the first byte of
        // the body costs an attempt, later cuts are resumed within it. The stalled download makes one
        // attempt: later attempts meet a proxy that no longer answers and name the proxy instead.
        t.repository.retryWaitsMs = {50, 50, 50};
        if (QByteArrayView(QTest::currentTestFunction()) == "stalledDownloadFailsThenItsRetryWorks")
            t.repository.retryWaitsMs = {};
        // A payment is asked after every 200 ms, for at most ten seconds.
        t.payments.pollInterval = std::chrono::milliseconds(200);
        t.payments.maxPollAttempts = 50;
        t.payments.pollDeadline = t.payments.pollInterval * t.payments.maxPollAttempts;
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
        QTRY_VERIFY_WITH_TIMEOUT((m_store = m_fx->page<ScriptListPage>()) && storeWorks(), kStepMs);
        QVERIFY(banner());
        QVERIFY(!banner()->isVisible());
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

    // A store refresh on a stalled link ends in the store's own error within the time-outs, beside the
    // banner and without a toast; once the network is back, the error's "重新加载" shows the store again.
    void stalledStoreShowsItsErrorAndItsRetryWorks() {
        ToastRecorder toasts;
        Faults stall;
        stall.stall = true;
        m_proxy->setFaults(stall);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(m_store->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_store->body()->currentWidget() == m_store->errorView(), kStepMs);
        const qint64 toError = clock.elapsed();
        report(QStringLiteral("stall"), "fault to the store's error", toError);
        // Within the time-outs: the connection stands already, so the idle time-out ends the wait.
        QVERIFY2(toError < 2 * kTimeoutMs + 500, qPrintable(QString::number(toError)));
        QVERIFY(showsText(m_store->errorView(), QStringLiteral("网络连接失败")));
        QTRY_VERIFY(banner()->isVisible());
        QVERIFY(toasts.seen().isEmpty());

        m_proxy->recover();
        clock.restart();
        QTest::mouseClick(m_store->errorView()->retryButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(storeWorks(), kStepMs);
        report(QStringLiteral("stall"), "recovery to a working store", clock.elapsed());
        QTRY_VERIFY_WITH_TIMEOUT(!banner()->isVisible(), kStepMs);
        QVERIFY2(toasts.seen().isEmpty(), qPrintable(toasts.seen().join(QLatin1Char('|'))));
    }

    // While the way to the server is gone, the failing requests of two screens show one banner and no
    // toast; when it is back, the banner goes and both lists load again by themselves.
    void outageShowsOneBannerAndReloadsByItself() {
        ToastRecorder toasts;
        MyScriptPage* mine = openMyAssistants();
        QVERIFY(mine);
        Faults refuse;
        refuse.refuse = true;
        m_proxy->setFaults(refuse);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(mine->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(banner()->isVisible(), kStepMs);
        report(QStringLiteral("refuse"), "fault to the offline banner", clock.elapsed());
        QVERIFY(showsText(banner(), OfflineBanner::kText));
        QTRY_VERIFY_WITH_TIMEOUT(m_fx->services->myScripts->state().errorMessage.has_value(), kStepMs);
        m_fx->navigator()->replace(QStringLiteral("/scripts"));
        QTRY_VERIFY((m_store = m_fx->page<ScriptListPage>()));
        QTest::mouseClick(m_store->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_store->body()->currentWidget() == m_store->errorView(), kStepMs);
        // The client keeps checking meanwhile.
        const int tunnels = m_proxy->tunnelsOpened();
        QTRY_VERIFY_WITH_TIMEOUT(m_proxy->tunnelsOpened() >= tunnels + 2, kStepMs);
        const auto banners = m_fx->app->window()->findChildren<OfflineBanner*>();
        QCOMPARE(
            std::count_if(banners.cbegin(), banners.cend(), [](const QWidget* b) { return b->isVisible(); }),
            1);
        QVERIFY(banner()->isVisible());
        QVERIFY2(toasts.seen().isEmpty(), qPrintable(toasts.seen().join(QLatin1Char('|'))));

        m_proxy->recover();
        clock.restart();
        QTRY_VERIFY_WITH_TIMEOUT(!banner()->isVisible(), kStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(storeWorks(), kStepMs);
        report(QStringLiteral("refuse"), "recovery to a working store", clock.elapsed());
        QTRY_VERIFY_WITH_TIMEOUT(!m_fx->services->myScripts->state().errorMessage.has_value() &&
                                     !m_fx->services->myScripts->state().scripts.isEmpty(),
                                 kStepMs);
        QVERIFY2(toasts.seen().isEmpty(), qPrintable(toasts.seen().join(QLatin1Char('|'))));
    }

    // An outage spanning the refresh of the access token does not sign the user out; afterwards the
    // token is refreshed and the screens work.
    void outageSpanningATokenRefreshKeepsTheUserSignedIn() {
        TokenManager& tokens = *m_fx->services->tokenManager;
        const QString before = accessToken();
        QVERIFY(!before.isEmpty());
        Faults refuse;
        refuse.refuse = true;
        m_proxy->setFaults(refuse);
        // The access token falls due while the network is down; the proactive check runs now.
        const QString past = QDateTime::currentDateTime().addSecs(-60).toString(Qt::ISODate);
        QVERIFY(QCoro::waitFor(tokens.updateAccessToken(before, past)).isSuccess());
        const int tunnels = m_proxy->tunnelsOpened();
        m_fx->services->apiClient->startTokenRefreshTimer();
        QTRY_VERIFY_WITH_TIMEOUT(banner()->isVisible(), kStepMs);
        // The client keeps trying (its checks go on) and the session stays meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(m_proxy->tunnelsOpened() >= tunnels + 3, kStepMs);
        QTest::mouseClick(m_store->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_store->body()->currentWidget() == m_store->errorView(), kStepMs);
        QVERIFY(m_fx->shell());
        QVERIFY(m_fx->services->auth->state().user.has_value());
        QVERIFY(QCoro::waitFor(tokens.getRefreshToken()).value().has_value());

        m_proxy->recover();
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(!banner()->isVisible(), kStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(storeWorks(), kStepMs);
        report(QStringLiteral("refuse across a token refresh"), "recovery to a working store",
               clock.elapsed());
        const QString after = accessToken();
        QVERIFY(!after.isEmpty());
        QVERIFY(after != before);
        QVERIFY(m_fx->shell());
        QVERIFY(m_fx->services->auth->state().user.has_value());
    }

    // The status poll of a shown QR code goes on through an outage in its middle (its queries fail, the
    // banner shows) and ends paid when the network is back, before its deadline.
    void paymentPollSurvivesAnOutage() {
        m_fx->navigator()->resetTo(QStringLiteral("/membership"));
        MembershipPage* page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = m_fx->app->window()->findChild<MembershipPage*>()), kStepMs);
        MemberPurchase& purchase = m_fx->services->commerce->memberPurchase();
        QTRY_VERIFY_WITH_TIMEOUT(page->qrArea()->qrView() && !page->qrArea()->qrView()->text().isEmpty(),
                                 kStepMs);
        QCOMPARE(purchase.state().payment.status, PurchaseStatus::waiting);
        const QString paymentId = purchase.state().payment.paymentId.value_or(QString());
        QVERIFY(!paymentId.isEmpty());

        Faults refuse;
        refuse.refuse = true;
        m_proxy->setFaults(refuse);
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(banner()->isVisible(), kStepMs);
        report(QStringLiteral("refuse during a payment"), "fault to the offline banner", clock.elapsed());
        // The user pays meanwhile; the client cannot hear of it yet, and keeps asking.
        QVERIFY(m_fx->server.markPaymentPaid(paymentId));
        const int tunnels = m_proxy->tunnelsOpened();
        QTRY_VERIFY_WITH_TIMEOUT(m_proxy->tunnelsOpened() >= tunnels + 3, kStepMs);
        QCOMPARE(purchase.state().payment.status, PurchaseStatus::waiting);

        m_proxy->recover();
        clock.restart();
        QTRY_COMPARE_WITH_TIMEOUT(purchase.state().payment.status, PurchaseStatus::paid, kStepMs);
        QTRY_VERIFY(showsText(page->qrArea(), QStringLiteral("支付成功")));
        report(QStringLiteral("refuse during a payment"), "recovery to the paid screen", clock.elapsed());
        QTRY_VERIFY_WITH_TIMEOUT(!banner()->isVisible(), kStepMs);
    }

    // The answer of "创建订单" is cut after the server made the order: the page fails with its message,
    // and buying again from it shows one QR code for the one order on the server, with the right amount.
    void cutOrderAnswerStillMakesOneOrder() {
        ScriptModel script;
        for (const ScriptModel& s : m_fx->services->scriptList->state().scripts)
            if (!s.isFree && !s.priceOptions.isEmpty()) {
                script = s;
                break;
            }
        QVERIFY(!script.id.isEmpty());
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
        QTRY_VERIFY_WITH_TIMEOUT((page = m_fx->app->window()->findChild<ScriptPurchasePage*>()), kStepMs);
        const PriceOption option = script.priceOptions.first();
        page->purchase().setScript(script);
        page->purchase().selectDuration(option.days);
        QTRY_VERIFY_WITH_TIMEOUT(!page->purchase().state().payment.isLoadingMethods, kStepMs);
        QPushButton* buy = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((buy = visibleButton(page, QStringLiteral("立即购买"))), kStepMs);

        m_fx->server.delayNext(ApiConstants::kOrders, 300);
        const auto cut = connect(&m_fx->server, &devserver::DevServer::requestHandled, m_proxy.get(),
                                 [this](const QString& method, const QString& path) {
                                     if (method == QLatin1String("POST") && path == ApiConstants::kOrders)
                                         m_proxy->cutOpenTunnels();
                                 });
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(buy, Qt::LeftButton);
        QPushButton* again = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((again = visibleButton(page, QStringLiteral("重新购买"))), kStepMs);
        report(QStringLiteral("order answer cut"), "fault to the page's failure", clock.elapsed());
        disconnect(cut);
        const QString failure = page->purchase().state().payment.errorMessage.value_or(QString());
        QVERIFY(!failure.isEmpty());
        QVERIFY2(showsText(page, failure), qPrintable(failure));
        qInfo().noquote() << QStringLiteral("figure: order answer cut: the page says \"%1\"").arg(failure);
        QCOMPARE(ordersOf().size(), before + 1);

        clock.restart();
        QTest::mouseClick(again, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT((buy = visibleButton(page, QStringLiteral("立即购买"))), kStepMs);
        QTest::mouseClick(buy, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->purchase().state().payment.status, PurchaseStatus::waiting, kStepMs);
        QTRY_VERIFY(page->findChild<QrCodeView*>());
        report(QStringLiteral("order answer cut"), "buying again to the QR code", clock.elapsed());
        const auto orders = ordersOf();
        QCOMPARE(orders.size(), before + 1);
        QCOMPARE(orders.last().payments, 1);
        QCOMPARE(page->purchase().state().order->orderNo, orders.last().orderNo);
        QCOMPARE(orders.last().totalFen, qRound64(option.price * 100));
    }

    // The feedback page sends three screenshots; the way to the server goes after the first one and
    // comes back: the report goes out with every picture once, and the server took each picture once.
    void feedbackSurvivesAnOutageBetweenUploads() {
        m_fx->navigator()->push(QStringLiteral("/feedback"));
        FeedbackPage* page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = m_fx->page<FeedbackPage>()), kStepMs);
        page->findChild<AppDropDown*>(QStringLiteral("FeedbackIssueType"))
            ->setSelectedValue(int(FeedbackIssueType::runtimeError));
        page->findChild<QPlainTextEdit*>(QStringLiteral("FeedbackDescription"))
            ->setPlainText(QStringLiteral("断网后反馈"));
        for (QRadioButton* radio : page->findChildren<QRadioButton*>())
            if (radio->text() == QStringLiteral("偶尔"))
                radio->click();
        QStringList files;
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < 3; ++i)
            files << test::writeImage(QDir(m_fx->dir.path()), QStringLiteral("断网%1.png").arg(i), "PNG",
                                      colours[i], QSize(200 + i, 120));
        page->picker()->setFileChooser([files](QWidget*) { return files; });
        QTest::mouseClick(page->picker()->addButton(), Qt::LeftButton);
        QCOMPARE(page->picker()->paths(), files);
        m_fx->server.resetRequestCounts();

        const QString upload = QStringLiteral("/api/v1/feedback/upload");
        QElapsedTimer clock;
        FeedbackSubmitNotifier& notifier = m_fx->services->feedback->notifier();
        bool cut = false;
        connect(&notifier, &FeedbackSubmitNotifier::changed, this, [&] {
            if (!cut && notifier.state().kind == FeedbackSubmissionState::Kind::uploading &&
                notifier.state().uploaded == 1) {
                cut = true;
                Faults refuse;
                refuse.refuse = true;
                m_proxy->setFaults(refuse);
                clock.start();
            }
        });
        QPushButton* submit = nullptr;
        for (QPushButton* button : page->findChildren<QPushButton*>())
            if (button->isVisibleTo(page) && (button->accessibleName() == QStringLiteral("提交") ||
                                              button->text() == QStringLiteral("提交")))
                submit = button;
        QVERIFY(submit);
        QTest::mouseClick(submit, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(banner()->isVisible(), kStepMs);
        report(QStringLiteral("refuse during feedback uploads"), "fault to the offline banner",
               clock.elapsed());
        QVERIFY(notifier.state().isBusy());
        m_proxy->recover();
        clock.restart();
        QTRY_VERIFY_WITH_TIMEOUT(!m_fx->page<FeedbackPage>(), kStepMs);
        report(QStringLiteral("refuse during feedback uploads"), "recovery to the report sent",
               clock.elapsed());
        QCOMPARE(notifier.state().kind, FeedbackSubmissionState::Kind::success);
        QCOMPARE(m_fx->server.requestCount(QStringLiteral("POST"), upload), 3);
        QCOMPARE(m_fx->server.feedbackReports().size(), 1);
        const QJsonArray urls = m_fx->server.feedbackReports()
                                    .last()
                                    .toObject()
                                    .value(QStringLiteral("screenshot_urls"))
                                    .toArray();
        QCOMPARE(urls.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QFile original(files[i]);
            QVERIFY(original.open(QIODevice::ReadOnly));
            QCOMPARE(m_fx->server.feedbackFile(urls[i].toString()), original.readAll());
        }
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
        QTRY_VERIFY_WITH_TIMEOUT(holds<RunningStatus>(m_fx->services->control->statusOf(kDemo)), kDownloadMs);
        QCOMPARE(m_proxy->tunnelsCut(), 5);
    }

    // Under a 200 KiB/s limit the card's progress line shows an honest speed and the time left.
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
            kDownloadMs);
        QVERIFY2(*seen->speedBytesPerSec > 120 * 1024 && *seen->speedBytesPerSec < 280 * 1024,
                 qPrintable(QString::number(*seen->speedBytesPerSec)));
        const QString detail = myCard()->progress()->detail();
        QVERIFY2(detail.contains(QStringLiteral("/s")) && detail.contains(QStringLiteral("剩余")),
                 qPrintable(detail));
        qInfo().noquote() << QStringLiteral("figure: 200 KiB/s: the card shows \"%1\" (%2 B/s measured)")
                                 .arg(detail)
                                 .arg(*seen->speedBytesPerSec);
        m_proxy->recover();
        QTRY_VERIFY_WITH_TIMEOUT(holds<RunningStatus>(m_fx->services->control->statusOf(kDemo)), kDownloadMs);
    }

    // A download whose link stalls ends in "下载失败，请检查网络后重试" after the time-outs and keeps what
    // arrived; once the network is back, the card's download button asks for the rest only, verifies the
    // whole package and starts the assistant.
    void stalledDownloadFailsThenItsRetryWorks() {
        MyAssistCard* card = myCard();
        QVERIFY(card);
        ToastRecorder toasts;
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
            kDownloadMs);
        Faults stall;
        stall.stall = true;
        m_proxy->setFaults(stall);
        QElapsedTimer clock;
        clock.start();
        const QString failed = QStringLiteral("下载失败，请检查网络后重试");
        QTRY_VERIFY_WITH_TIMEOUT(toasts.seen().contains(failed), kStepMs);
        report(QStringLiteral("download stall"), "fault to the download's error", clock.elapsed());
        QVERIFY(!holds<UpdatingStatus>(m_fx->services->control->statusOf(kDemo)));
        const QStringList parts = partialDownloads();
        QCOMPARE(parts.size(), 1);
        const qint64 kept = QFileInfo(parts.first()).size();
        const qint64 size = QFileInfo(devserver::DevServerOptions::defaultPackageFile()).size();
        QVERIFY2(kept > 0 && kept < size, qPrintable(QString::number(kept)));

        m_proxy->recover();
        m_fx->server.resetRequestCounts();
        clock.restart();
        card = myCard();
        QVERIFY(card);
        QTRY_VERIFY(card->downloadButton()->isVisible());
        QTest::mouseClick(card->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(holds<RunningStatus>(m_fx->services->control->statusOf(kDemo)), kDownloadMs);
        report(QStringLiteral("download stall"), "retry to a running assistant", clock.elapsed());
        // One request for the rest; the package in place is the server's, whole.
        QCOMPARE(m_fx->server.requestCount(QStringLiteral("GET"), kPackagePath), 1);
        QCOMPARE(m_fx->server.fileBytesServed(kPackagePath), size - kept);
        QVERIFY(partialDownloads().isEmpty());
        const auto installed = m_fx->services->scriptLocal->getScriptPath(kDemo);
        QVERIFY(installed);
        QCOMPARE(fileMd5(*installed), m_fx->server.packageMd5());
        qInfo().noquote() << QStringLiteral("figure: download stall: the retry fetched %1 of %2 bytes")
                                 .arg(size - kept)
                                 .arg(size);
    }

private:
    // The partial downloads ("*.tmp") in the client's package folders.
    QStringList partialDownloads() const {
        QStringList found;
        QDirIterator it(m_fx->dir.filePath(QStringLiteral("scripts")), {QStringLiteral("*.tmp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }
    static QString fileMd5(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QCryptographicHash hash(QCryptographicHash::Md5);
        hash.addData(&file);
        return QString::fromLatin1(hash.result().toHex());
    }
    MyScriptPage* openMyAssistants() {
        m_fx->navigator()->replace(QStringLiteral("/my-scripts"));
        MyScriptPage* mine = nullptr;
        if (!QTest::qWaitFor([&] { return (mine = m_fx->page<MyScriptPage>()) && mine->cardFor(kDemo); },
                             kStepMs))
            return nullptr;
        return mine;
    }
    MyAssistCard* myCard() {
        MyScriptPage* mine = openMyAssistants();
        return mine ? mine->cardFor(kDemo) : nullptr;
    }
    static QPushButton* visibleButton(QWidget* root, const QString& text) {
        for (QPushButton* button : root->findChildren<QPushButton*>())
            if (button->text() == text && button->isVisible())
                return button;
        return nullptr;
    }
    // The store shows its list, loaded and not loading.
    bool storeWorks() const {
        const ScriptListState& state = m_fx->services->scriptList->state();
        return m_store->body()->currentWidget() != m_store->errorView() &&
               !m_store->shownScripts().isEmpty() && !state.isLoading && !state.errorMessage;
    }
    // The banner of the signed-in frame shown now (a route may build the frame anew).
    OfflineBanner* banner() const {
        MainShell* frame = m_fx->shell();
        return frame ? frame->findChild<OfflineBanner*>() : nullptr;
    }
    QString accessToken() {
        const auto token = QCoro::waitFor(m_fx->services->tokenManager->getAccessToken());
        return token.isSuccess() ? token.value().value_or(QString()) : QString();
    }

    std::unique_ptr<FaultProxy> m_proxy;
    std::unique_ptr<test::ClientRootFixture> m_fx;
    ScriptListPage* m_store = nullptr;
};

QTEST_MAIN(TestNetworkUi)
#include "tst_network_ui.moc"
