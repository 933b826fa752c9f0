/*
 * Drives one combo purchase from a click on the page to the paid state, with server, services and
 * window in this process and the browser outside it. CommerceFixture signs in and builds the
 * services, and UiServices hands them to MyApp. Results arrive through the event loop, so the test
 * waits on combo.state() before it takes the next step. The pay address travels from the payment
 * state through the link opener into a local list, and from there to a Python script as its
 * argument.
 */
#include "CommerceFixture.h"

#include "commerce/ComboPurchase.h"
#include "config/ClientApiService.h"
#include "config/SystemConfig.h"
#include "platform/DeviceUtils.h"
#include "ui/MyApp.h"
#include "ui/pages/commerce/PurchasePages.h"
#include "ui/shell/LinkOpener.h"
#include "ui/shell/Navigator.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>

using namespace tarnwick;
using namespace tarnwick::test;

// A payment paid in a real browser: the client hands the pay page to the link opener, headless
// Chromium confirms it on the reference server's page, and the client's browser block turns to success.
class TestBrowserPayment : public QObject {
    Q_OBJECT
private slots:
    void payInChromium() {
        QList<QUrl> opened;
        // The callback holds a reference to the local list, which is why the opener is reset at
        // the end of the test. This list is separate from the fixture's openedPages, which its own
        // hook fills.
        LinkOpener::setOpener([&opened](const QUrl& url) {
            opened << url;
            return true;
        });
        CommerceFixture fx;
        QString error;
        // A headless browser may take a minute or more to start on a busy machine: poll for long enough.
        CommerceTimings timings;
        // 500 attempts at 500 ms give about 250 seconds of polling, more than the 170 seconds the
        // browser run is allowed below. The fixture's short timings would stop at a 20-second
        // deadline.
        timings.pollInterval = std::chrono::milliseconds(500);
        timings.maxPollAttempts = 500;
        QVERIFY2(fx.start(QStringLiteral("fresh001"), QStringLiteral("fresh123"), &error, timings),
                 qPrintable(error));
        ClientApiService clientApi(*fx.server.client);
        SystemConfig config(clientApi);
        DeviceUtils device(fx.server.preferences);
        UiServices services;
        services.preferences = &fx.server.preferences;
        services.auth = fx.auth.get();
        services.authRepository = fx.repository.get();
        services.systemConfig = &config;
        services.deviceUtils = &device;
        services.commerce = fx.commerce.get();
        services.exitProcess = [](int) {};
        services.trayIconPath = QStringLiteral("/nonexistent/logo.ico");
        // The pointers in services refer to objects declared earlier in this function, so app is
        // destroyed before them.
        MyApp app(services);
        app.start();
        QVERIFY(QTest::qWaitForWindowExposed(app.window()));

        ComboPurchase& combo = fx.commerce->comboPurchase();
        // The payment methods load asynchronously; searching the list before loading ends could
        // miss the browser method.
        QTRY_VERIFY(!combo.state().payment.isLoadingMethods);
        const auto methods = combo.state().payment.availableMethods;
        const auto browser = std::find_if(methods.cbegin(), methods.cend(),
                                          [](const PaymentMethodItem& m) { return m.isBrowser(); });
        QVERIFY(browser != methods.cend());
        combo.selectPaymentMethod(*browser);
        // Opening the page for this script id leads to the script and its plans being loaded; both
        // are awaited before the pay button is looked for.
        app.context().navigator->resetTo(QStringLiteral("/combo-purchase"), QStringLiteral("isle-event"));
        auto* page = app.window()->findChild<ComboPurchasePage*>();
        QVERIFY(page);
        QTRY_VERIFY(combo.state().script.has_value());
        QTRY_VERIFY(!combo.plans().state().plans.isEmpty());
        // "前往支付" starts the browser payment.
        const auto findGo = [page]() -> QPushButton* {
            // Matches on label and visibility and gives null until such a button is shown, so the
            // caller can retry it.
            for (QPushButton* b : page->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("前往支付") && b->isVisible())
                    return b;
            return nullptr;
        };
        QTRY_VERIFY(findGo());
        QTest::mouseClick(findGo(), Qt::LeftButton);
        QTRY_COMPARE(combo.state().payment.status, PurchaseStatus::waiting);
        QCOMPARE(combo.state().payment.payMode, PaymentMode::browser);
        // One click must open exactly one page, and its address must be the one held in the
        // payment state.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().toString(), *combo.state().payment.browserPayUrl);

        QProcess browserRun;
        browserRun.setProcessChannelMode(QProcess::ForwardedChannels);
        browserRun.start(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral(TARNWICK_PAY_SCRIPT), opened.first().toString()});
        // The browser talks to the in-process server, so the event loop must keep running meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(browserRun.state() == QProcess::NotRunning, 170000);
        QCOMPARE(browserRun.exitCode(), 0);

        // The client finds out about the payment at a later poll, so the status may still be
        // waiting when the browser process has ended.
        QTRY_COMPARE_WITH_TIMEOUT(combo.state().payment.status, PurchaseStatus::paid, 20000);
        // Membership is retried separately because the user's state may be refreshed after the
        // payment already counts as paid.
        QTRY_VERIFY(fx.auth->state().user->isMember);
        LinkOpener::setOpener(nullptr);
    }
};

QTEST_MAIN(TestBrowserPayment)
#include "tst_browser_payment.moc"
