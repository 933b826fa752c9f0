#include "CommerceFixture.h"

#include "commerce/ComboPurchase.h"
#include "commerce/MemberPurchase.h"
#include "commerce/OrderHistory.h"
#include "commerce/Purchase.h"
#include "config/ClientApiService.h"
#include "config/SystemConfig.h"
#include "platform/DeviceUtils.h"
#include "ui/MyApp.h"
#include "ui/kit/OverlayDialog.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/commerce/MembershipPage.h"
#include "ui/pages/commerce/PurchaseHistoryPanel.h"
#include "ui/pages/commerce/PurchasePages.h"
#include "ui/pages/commerce/QrCodeArea.h"
#include "ui/pages/commerce/QrCodeView.h"
#include "ui/shell/LinkOpener.h"
#include "ui/shell/Navigator.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// What zbarimg reads from a picture; empty when it finds no symbol.
QString decodeQr(const QImage& image, const QString& path) {
    if (!image.save(path))
        return {};
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!zbar.waitForFinished(20000))
        return {};
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

QImage grabAt(QWidget* widget, qreal scale) {
    QPixmap picture(widget->size() * scale);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::white);
    widget->render(&picture);
    return picture.toImage();
}

QPushButton* buttonWithText(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}
} // namespace

// The purchase screens driven offscreen against the in-process reference server.
class TestCommerceScreens : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CommerceFixture> fx;
    std::unique_ptr<ClientApiService> clientApi;
    std::unique_ptr<SystemConfig> config;
    std::unique_ptr<DeviceUtils> device;
    std::unique_ptr<MyApp> app;
    QList<QUrl> opened;
    QTemporaryDir scratch;

    Navigator& navigator() { return *app->context().navigator; }

    QString shotDir() const {
        return qEnvironmentVariableIsSet("TARNWICK_SCREENSHOT_DIR")
                   ? qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR")
                   : scratch.path();
    }

    // The window in both themes at 100 % (the README picture) and 150 %.
    void shoot(const QString& name) {
        QWidget* window = app->window();
        ToastHelper::dismiss();
        for (const bool dark : {false, true}) {
            Theme::instance().setDark(dark);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            const QString suffix = dark ? QStringLiteral("-dark") : QString();
            QVERIFY(window->grab().save(
                QDir(dark ? QDir::currentPath() : shotDir()).filePath(name + suffix + ".png")));
            QVERIFY(grabAt(window, 1.5).save(QDir(QDir::currentPath()).filePath(name + suffix + "@1.5.png")));
        }
        Theme::instance().setDark(false);
    }

private slots:
    void initTestCase() {
        QDir().mkpath(shotDir());
        qInfo() << "screens in" << scratch.path();
        LinkOpener::setOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        fx = std::make_unique<CommerceFixture>();
        QString error;
        QVERIFY2(fx->start(QStringLiteral("fresh001"), QStringLiteral("fresh123"), &error),
                 qPrintable(error));
        clientApi = std::make_unique<ClientApiService>(*fx->server.client);
        config = std::make_unique<SystemConfig>(*clientApi);
        device = std::make_unique<DeviceUtils>(fx->server.preferences);
        UiServices services;
        services.preferences = &fx->server.preferences;
        services.auth = fx->auth.get();
        services.authRepository = fx->repository.get();
        services.systemConfig = config.get();
        services.deviceUtils = device.get();
        services.commerce = fx->commerce.get();
        services.exitProcess = [](int) {};
        services.trayIconPath = QStringLiteral("/nonexistent/logo.ico");
        app = std::make_unique<MyApp>(services);
        app->start();
        QWidget* window = app->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->resize(1200, 860);
    }

    void cleanupTestCase() {
        // Polls still on the wire end while the pages that started them exist.
        fx->server.client->close();
        app.reset();
        fx.reset();
        LinkOpener::setOpener(nullptr);
    }

    void membershipBoughtByQrCode() {
        navigator().resetTo(QStringLiteral("/membership"));
        auto* page = app->window()->findChild<MembershipPage*>();
        QVERIFY(page);
        MemberPurchase& purchase = fx->commerce->memberPurchase();
        // The page produces the first QR code by itself.
        QTRY_VERIFY_WITH_TIMEOUT(page->qrArea()->qrView() && !page->qrArea()->qrView()->text().isEmpty(),
                                 10000);
        const QString serverText = *purchase.state().payment.qrCodeUrl;
        QrCodeView* qr = page->qrArea()->qrView();
        QCOMPARE(qr->text(), serverText);
        for (const qreal scale : {1.0, 1.5}) {
            const QString decoded = decodeQr(
                grabAt(qr, scale), QDir(scratch.path()).filePath(QStringLiteral("qr-%1.png").arg(scale)));
            QCOMPARE(decoded, serverText);
        }
        shoot(QStringLiteral("membership"));

        QVERIFY(!fx->auth->state().user->isMember);
        QVERIFY(fx->pressPayPage(serverText, QStringLiteral("confirm")));
        QTRY_COMPARE(purchase.state().payment.status, PurchaseStatus::paid);
        QTRY_VERIFY(!page->qrArea()->findChildren<QLabel*>().isEmpty());
        const auto labels = page->qrArea()->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(),
                            [](QLabel* l) { return l->text() == QStringLiteral("支付成功"); }));
        // The account record (what the profile shows) now carries the membership.
        QTRY_VERIFY(fx->auth->state().user->isMember);
        QVERIFY(fx->auth->state().user->memberExpireAt.value_or(QDateTime()) > QDateTime::currentDateTime());
    }

    void assistantBoughtForDays() {
        ScriptModel script;
        script.id = QStringLiteral("isle-dungeon");
        script.name = QStringLiteral("南屿·副本连刷助手");
        script.creatorName = QStringLiteral("星梭工作室");
        script.description = QStringLiteral("自动连刷副本，省时省力。");
        script.tags = {QStringLiteral("南屿"), QStringLiteral("副本")};
        script.updatedAt = QDateTime::currentDateTime();
        script.priceOptions = {{7, 6.6, {}}, {30, 19.9, 5.0}, {90, 49.7, {}}};
        navigator().push(QStringLiteral("/scripts/purchase"), script.id);
        auto* page = app->window()->findChild<ScriptPurchasePage*>();
        QVERIFY(page);
        page->purchase().setScript(script);
        page->purchase().selectDuration(30);
        QTRY_VERIFY(!page->purchase().state().payment.isLoadingMethods);
        QTRY_VERIFY(buttonWithText(page, QStringLiteral("立即购买")));
        const int reloads = fx->assistantReloads;
        buttonWithText(page, QStringLiteral("立即购买"))->click();
        QTRY_COMPARE(page->purchase().state().payment.status, PurchaseStatus::waiting);
        QCOMPARE(page->purchase().state().order->totalAmount, 19.9);
        QTRY_VERIFY(page->findChild<QrCodeView*>());
        shoot(QStringLiteral("assistant-purchase"));
        QVERIFY(fx->server.server.markPaymentPaid(*page->purchase().state().payment.paymentId));
        // Paid: the page closes and the user's assistants are reloaded.
        QTRY_VERIFY(!app->window()->findChild<ScriptPurchasePage*>());
        QCOMPARE(fx->assistantReloads, reloads + 1);
    }

    void comboShowsPlanAndAssistantTogether() {
        navigator().push(QStringLiteral("/combo-purchase"), QStringLiteral("isle-farm"));
        auto* page = app->window()->findChild<ComboPurchasePage*>();
        QVERIFY(page);
        ComboPurchase& combo = fx->commerce->comboPurchase();
        QTRY_VERIFY(combo.state().script.has_value());
        ScriptModel script = *combo.state().script;
        script.name = QStringLiteral("南屿·材料采集助手");
        script.priceOptions = {{7, 9.9, {}}, {30, 29.9, {}}};
        combo.setScript(script);
        QTRY_VERIFY(!combo.plans().state().plans.isEmpty());
        QTRY_COMPARE(combo.state().payment.status, PurchaseStatus::waiting);
        // One combined order for the plan and the assistant.
        QCOMPARE(combo.state().order->type, QStringLiteral("combo"));
        QCOMPARE(combo.state().order->totalAmount, combo.totalPrice());
        QTRY_VERIFY(page->findChild<QrCodeView*>());
        shoot(QStringLiteral("combo-purchase"));
        navigator().pop();
    }

    void historyListsPagesAndRefreshes() {
        navigator().resetTo(QStringLiteral("/purchase-history"));
        auto* page = app->window()->findChild<PurchaseHistoryPage*>();
        QVERIFY(page);
        OrderHistory& history = page->panel()->history();
        QTRY_VERIFY(!history.state().isLoading && history.state().orders.size() >= 2);
        const auto rows = history.state().orders;
        QVERIFY(std::any_of(rows.cbegin(), rows.cend(), [](const OrderItem& r) {
            return r.orderType == OrderType::membership && r.productName == QStringLiteral("会员订阅");
        }));
        QVERIFY(std::any_of(rows.cbegin(), rows.cend(), [](const OrderItem& r) {
            return r.orderType == OrderType::assistant && r.details == QStringLiteral("30天");
        }));
        history.toggleExpanded(rows.first().id);
        QTRY_VERIFY(!history.state().isLoadingDetail);
        shoot(QStringLiteral("purchase-history"));

        // Paging: one row per page.
        history.setPageSize(1);
        QCOMPARE(history.state().totalPages(), int(rows.size()));
        QTRY_VERIFY(buttonWithText(page, QString::number(rows.size())));
        buttonWithText(page, QString::number(rows.size()))->click();
        QCOMPARE(history.state().currentPage, int(rows.size()));

        // A purchase elsewhere marks the history stale; the open history reloads.
        auto purchase = fx->commerce->createPurchase();
        QTRY_VERIFY(!purchase->state().payment.isLoadingMethods);
        ScriptModel free;
        free.id = QStringLiteral("skytrain-farm");
        free.name = QStringLiteral("岚穹：远航列车·材料采集助手");
        free.isFree = true;
        purchase->setScript(free);
        QCoro::waitFor(purchase->createOrderAndPay());
        QCOMPARE(purchase->state().payment.status, PurchaseStatus::paid);
        QTRY_COMPARE(history.state().orders.size(), rows.size() + 1);
    }

    void historyDialogOpens() {
        OverlayDialog* dialog = showPurchaseHistoryDialog(app->context(), *fx->commerce, app->window());
        QVERIFY(dialog);
        auto* panel = dialog->findChild<PurchaseHistoryPanel*>();
        QVERIFY(panel);
        QTRY_VERIFY(!panel->history().state().orders.isEmpty());
        dialog->done(0);
    }
};

QTEST_MAIN(TestCommerceScreens)
#include "tst_commerce_screens.moc"
