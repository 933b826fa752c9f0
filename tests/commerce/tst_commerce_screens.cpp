/*
 * Clicks through the membership, assistant, combined-purchase and history screens of one
 * application window, then compares what the widgets show with what the client state and the
 * server hold. initTestCase builds the server fixture, the services and the window once, so the
 * tests share one account, one navigator and a growing list of orders. Their order matters: the
 * offer to a non-member has to be tested before membershipBoughtByQrCode turns the account into a
 * member, and the history tests look for the membership and the 30-day assistant bought earlier.
 * Server answers arrive through the event loop, so their effects are polled with the QTRY macros,
 * while a plain QVERIFY or QCOMPARE marks what must already hold at that point.
 */
#include "CommerceFixture.h"

#include "commerce/ComboPurchase.h"
#include "commerce/MemberPurchase.h"
#include "commerce/OrderHistory.h"
#include "commerce/OrderRepositoryImpl.h"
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

#include <QAccessible>
#include <QCalendarWidget>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// What zbarimg reads from a picture; empty when it finds no symbol.
QString decodeQr(const QImage& image, const QString& path) {
    // zbarimg reads a file, so the picture goes to disk first. A failed save gives an empty text,
    // which the caller's comparison then reports.
    if (!image.save(path))
        return {};
    QProcess zbar;
    // With --raw the output is the bare content without the symbol type in front of it. The line
    // break at its end is trimmed below.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    // False both when the program could not be started and when it is still running after 20
    // seconds; either way the result is empty.
    if (!zbar.waitForFinished(20000))
        return {};
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

// Paints the widget as a screen of the given scale would. The pixmap gets size times scale real
// pixels and carries the scale as its pixel ratio, so the widget still draws in its own units: 200
// x 200 at 1.5 becomes a picture of 300 x 300. The ratio has to be set before render.
QImage grabAt(QWidget* widget, qreal scale) {
    QPixmap picture(widget->size() * scale);
    picture.setDevicePixelRatio(scale);
    // A new pixmap has undefined content. White keeps places the widget leaves unpainted from
    // counting as dark pixels in paintedQuietZone.
    picture.fill(Qt::white);
    widget->render(&picture);
    return picture.toImage();
}

// Returns the first visible button with exactly this text, or null. Visibility includes the
// parents, so a button on a hidden page is passed over. Tests put the call inside QTRY_VERIFY to
// wait until the button appears.
QPushButton* buttonWithText(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

// The light margin around the painted symbol, in modules: the distance from the picture's edge to the
// first dark pixel, over the width of one module (the symbol's extent over its module count).
bool labelWithText(QWidget* root, const QString& text) {
    // The list is kept in a local so that both iterators below belong to the same list. A hidden
    // label with the right text does not count.
    const auto labels = root->findChildren<QLabel*>();
    return std::any_of(labels.cbegin(), labels.cend(),
                       [&](const QLabel* label) { return label->isVisible() && label->text() == text; });
}

// Scanning rows is enough because the corner patterns of a QR code make its top and bottom rows
// dark. Example: height 330, first dark row 40, last 289 and 25 modules give an extent of 250, a
// module of 10 pixels, margins of 40 above and below, and so a result of 4.0.
double paintedQuietZone(const QImage& image, int modules) {
    int first = -1;
    int last = -1;
    for (int row = 0; row < image.height() && first < 0; ++row)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, row)) < 128) {
                // The break leaves the inner loop only; the outer loop ends because first is no
                // longer negative. The upward scan for last works the same way.
                first = row;
                break;
            }
    for (int row = image.height() - 1; row >= 0 && last < 0; --row)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, row)) < 128) {
                last = row;
                break;
            }
    // A picture without a dark pixel, or a view without modules, counts as no margin at all. It
    // then fails the check for four modules instead of dividing by zero.
    if (first < 0 || modules <= 0)
        return 0;
    const double module = double(last - first + 1) / modules;
    // The narrower of the two margins decides, so a symbol painted off centre cannot pass on its
    // wider side.
    return std::min(first, image.height() - 1 - last) / module;
}
} // namespace

// The purchase screens driven offscreen against the in-process reference server.
class TestCommerceScreens : public QObject {
    Q_OBJECT

private:
    // Holds the in-process server, the signed-in account and the commerce objects. Tests reach the
    // server's fault and payment controls through it.
    std::unique_ptr<CommerceFixture> fx;
    std::unique_ptr<ClientApiService> clientApi;
    std::unique_ptr<SystemConfig> config;
    std::unique_ptr<DeviceUtils> device;
    std::unique_ptr<MyApp> app;
    QList<QUrl> opened;
    // Deleted together with the test object. Pictures from shotDir that should outlast the run
    // need TARNWICK_SCREENSHOT_DIR.
    QTemporaryDir scratch;

    // Usable once initTestCase has created app, and no longer after cleanupTestCase has reset it.
    Navigator& navigator() { return *app->context().navigator; }

    // The assistant the server sells for 7, 30 and 90 days.
    static ScriptModel dungeon() {
        // Given to a purchase with setScript so that the prices are known. The 90-day price of
        // 49.7 is the one durationChangeReplacesShownQrCode later finds on the server as 4970 fen.
        ScriptModel script;
        script.id = QStringLiteral("isle-dungeon");
        script.name = QStringLiteral("南屿·副本连刷助手");
        script.creatorName = QStringLiteral("星梭工作室");
        script.updatedAt = QDateTime::currentDateTime();
        script.priceOptions = {{7, 6.6, {}}, {30, 19.9, 5.0}, {90, 49.7, {}}};
        return script;
    }

    QString shotDir() const {
        return qEnvironmentVariableIsSet("TARNWICK_SCREENSHOT_DIR")
                   ? qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR")
                   : scratch.path();
    }

    // The window in both themes at 100 % (the README picture) and 150 %.
    void shoot(const QString& name) {
        QWidget* window = app->window();
        // A toast left over from an earlier step would cover part of the picture.
        ToastHelper::dismiss();
        for (const bool dark : {false, true}) {
            Theme::instance().setDark(dark);
            // A change of theme can leave layout requests in the queue. They are delivered before
            // the other events and before the grab, so that the picture shows the final geometry.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            const QString suffix = dark ? QStringLiteral("-dark") : QString();
            QVERIFY(window->grab().save(
                QDir(dark ? QDir::currentPath() : shotDir()).filePath(name + suffix + ".png")));
            QVERIFY(grabAt(window, 1.5).save(QDir(QDir::currentPath()).filePath(name + suffix + "@1.5.png")));
        }
        // Later tests and pictures start from the light theme again.
        Theme::instance().setDark(false);
    }

private slots:
    void initTestCase() {
        // The directory named by the environment variable need not exist yet, and saving a picture
        // does not create it.
        QDir().mkpath(shotDir());
        qInfo() << "screens in" << scratch.path();
        // Links are recorded here instead of being opened. The function captures this, so
        // cleanupTestCase takes it out again by setting a null opener.
        LinkOpener::setOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        fx = std::make_unique<CommerceFixture>();
        QString error;
        // The account is not a member at the start, which nonMemberIsOfferedCombinedPurchase and
        // membershipBoughtByQrCode both check before they go on.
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
        // An empty exit function keeps the test process running if the application asks to quit.
        services.exitProcess = [](int) {};
        services.trayIconPath = QStringLiteral("/nonexistent/logo.ico");
        app = std::make_unique<MyApp>(services);
        app->start();
        QWidget* window = app->window();
        // The tests click widgets and ask for isVisible, so the window has to be on the
        // (offscreen) screen before the first of them runs.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The common size for pictures. The screen reader test changes it and sets it back.
        window->resize(1200, 860);
    }

    void cleanupTestCase() {
        // Polls still on the wire end while the pages that started them exist.
        fx->server.client->close();
        // The pages in the window work with commerce objects owned by the fixture, so the window
        // goes first.
        app.reset();
        fx.reset();
        LinkOpener::setOpener(nullptr);
    }

    // The texts have 27 and 148 characters. The longer one needs a symbol with more modules, so
    // the margin is measured for two symbol sizes, each at both scales.
    void qrCodeKeepsFourModuleQuietZone_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("scale");
        const QString shortText = QStringLiteral("https://pay.example.com/p/1");
        const QString longText =
            QStringLiteral("weixin://wxpay/bizpayurl?pr=") + QString(120, QLatin1Char('x'));
        QTest::newRow("short 100%") << shortText << 1.0;
        QTest::newRow("short 150%") << shortText << 1.5;
        QTest::newRow("long 100%") << longText << 1.0;
        QTest::newRow("long 150%") << longText << 1.5;
    }
    void qrCodeKeepsFourModuleQuietZone() {
        QFETCH(QString, text);
        QFETCH(qreal, scale);
        // The view is never shown: grabAt renders it directly, and neither the window nor the
        // server takes part.
        QrCodeView view;
        view.setText(text);
        const QImage image = grabAt(&view, scale);
        // Four modules is the margin the QR code standard asks for. The measured value is printed
        // when the check fails.
        QVERIFY2(paintedQuietZone(image, view.moduleCount()) >= 4.0,
                 qPrintable(QString::number(paintedQuietZone(image, view.moduleCount()))));
        // A wide margin alone does not prove a readable symbol, so the same picture must also
        // decode to the text it was made from.
        QCOMPARE(decodeQr(image, QDir(scratch.path()).filePath(QStringLiteral("quiet.png"))), text);
    }

    // The two rows are different kinds of bad answer: an error code, and a success whose list is
    // empty. Each has its own message, and both must be cured by loading again.
    void paymentMethodsRetried_data() {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("message");
        QTest::newRow("failed") << false << QStringLiteral("支付方式加载失败，请稍后重试");
        QTest::newRow("empty") << true << QStringLiteral("暂无可用的支付方式");
    }
    void paymentMethodsRetried() {
        QFETCH(bool, empty);
        QFETCH(QString, message);
        const QString path = QStringLiteral("/api/v1/payment-methods");
        // Arms the fault for five requests, more than the single load that follows. That is why
        // clearFaults has to run before a retry that is expected to succeed.
        const auto spoil = [&] {
            if (empty)
                fx->server.server.patchNextData(path, QJsonObject{{"items", QJsonArray{}}}, 5);
            else
                fx->server.server.failNextWithCode(path, 1001, 5);
        };
        MemberPurchase& purchase = fx->commerce->memberPurchase();
        // A load still under way could take the spoiled answer or write its own result over it, so
        // it is waited out first.
        QTRY_VERIFY(!purchase.state().payment.isLoadingMethods);
        // A bad answer leaves the method list unusable.
        spoil();
        // waitFor runs the event loop until the load is finished, so the message can be compared
        // right after it without polling.
        QCoro::waitFor(purchase.flow().loadPaymentMethods());
        QCOMPARE(purchase.state().payment.loadMethodsError, message);
        fx->server.server.clearFaults();

        // Coming back to the page asks again.
        navigator().resetTo(QStringLiteral("/membership"));
        QTRY_VERIFY(purchase.state().payment.availableMethods.size() == 2 &&
                    !purchase.state().payment.loadMethodsError);

        // So does "重试" beside the message.
        spoil();
        QCoro::waitFor(purchase.flow().loadPaymentMethods());
        auto* page = app->window()->findChild<MembershipPage*>();
        QVERIFY(page);
        QWidget* row = nullptr;
        // The row is looked up again on each try, since the page may add it only after the state
        // has changed.
        QTRY_VERIFY((row = page->findChild<QWidget*>(QStringLiteral("MethodsError"))) && row->isVisible());
        const auto labels = row->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [&](QLabel* l) { return l->text() == message; }));
        // Only the failed row takes a picture. Widgets given to deleteLater stay children until
        // their deferred delete is delivered, and processEvents alone does not do that, so it is
        // sent here before the grab.
        if (!empty) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            shoot(QStringLiteral("membership-methods-failed"));
        }
        fx->server.server.clearFaults();
        QTest::mouseClick(buttonWithText(row, QStringLiteral("重试")), Qt::LeftButton);
        QTRY_VERIFY(purchase.state().payment.availableMethods.size() == 2 &&
                    !purchase.state().payment.loadMethodsError);
        // Leaves the membership page so that the next test opens its own page from the assistant
        // list.
        navigator().resetTo(QStringLiteral("/scripts"));
    }

    void durationChangeReplacesShownQrCode() {
        navigator().push(QStringLiteral("/scripts/purchase"), QStringLiteral("isle-dungeon"));
        auto* page = app->window()->findChild<ScriptPurchasePage*>();
        QVERIFY(page);
        Purchase& purchase = page->purchase();
        // The page's own load has to finish before setScript, or its result could replace the
        // prices this test relies on.
        QTRY_VERIFY(purchase.state().script && !purchase.state().payment.isLoadingMethods);
        purchase.setScript(dungeon());
        QTRY_VERIFY(buttonWithText(page, QStringLiteral("立即购买")));
        QTest::mouseClick(buttonWithText(page, QStringLiteral("立即购买")), Qt::LeftButton);
        QTRY_COMPARE(purchase.state().payment.status, PurchaseStatus::waiting);
        const QString oldId = *purchase.state().payment.paymentId;

        // The button is found by the start of its accessible name, so whatever follows the number
        // of days there does not matter.
        QPushButton* ninety = nullptr;
        for (QPushButton* b : page->findChildren<QPushButton*>())
            if (b->accessibleName().startsWith(QStringLiteral("90天")) && b->isVisible())
                ninety = b;
        QVERIFY(ninety);
        QTest::mouseClick(ninety, Qt::LeftButton);
        // The code of the old price goes at once; the old payment can no longer be paid.
        QVERIFY(!purchase.state().payment.qrCodeUrl);
        QTRY_VERIFY(!page->findChild<QrCodeView*>());
        QTRY_COMPARE(fx->server.server.requestCount(QStringLiteral("DELETE"),
                                                    QStringLiteral("/api/v1/payments/") + oldId),
                     1);
        // markPaymentPaid returns false for a payment that can no longer be paid, which proves the
        // cancel reached the server's records and not just its request count.
        QVERIFY(!fx->server.server.markPaymentPaid(oldId));
        // The new one charges what the page shows.
        QTRY_VERIFY(purchase.state().payment.status == PurchaseStatus::waiting &&
                    purchase.state().payment.paymentId != oldId);
        // Page and server are compared separately: the page shows 49.7 yuan, and the amount the
        // server holds for the new payment must be the same sum in fen, 49.7 x 100 = 4970.
        QCOMPARE(purchase.selectedPrice(), 49.7);
        const auto status = QCoro::waitFor(
            fx->commerce->orderRepository().getPaymentStatus(*purchase.state().payment.paymentId));
        QVERIFY(status.isSuccess());
        QCOMPARE(status.value().amount->fen, 4970);
        navigator().pop();
    }

    void cancelRefusedAfterPayingEndsPaid() {
        // No status poll notices the payment before the user presses cancel.
        CommerceTimings& timings = fx->commerce->environment().timings;
        const auto poll = timings.pollInterval;
        timings.pollInterval = std::chrono::hours(1);
        navigator().push(QStringLiteral("/scripts/purchase"), QStringLiteral("isle-dungeon"));
        // The long interval stands only while push builds the page and its purchase, and is put
        // back at once so that pages opened later poll at the normal pace.
        timings.pollInterval = poll;
        auto* page = app->window()->findChild<ScriptPurchasePage*>();
        QVERIFY(page);
        Purchase& purchase = page->purchase();
        QTRY_VERIFY(purchase.state().script && !purchase.state().payment.isLoadingMethods);
        purchase.setScript(dungeon());
        QTRY_VERIFY(buttonWithText(page, QStringLiteral("立即购买")));
        QTest::mouseClick(buttonWithText(page, QStringLiteral("立即购买")), Qt::LeftButton);
        QTRY_VERIFY(buttonWithText(page, QStringLiteral("取消支付")));
        // The fixture is shared, so earlier purchases have already raised this counter. The test
        // compares against its value now rather than against a fixed number.
        const int reloads = fx->assistantReloads;
        QVERIFY(fx->server.server.markPaymentPaid(*purchase.state().payment.paymentId));
        // The page deletes itself after a successful purchase. The guarded pointer turns null
        // then, so the waits below can tell a closed page from one that still shows the paid
        // state.
        QPointer<ScriptPurchasePage> guard(page);
        QTest::mouseClick(buttonWithText(page, QStringLiteral("取消支付")), Qt::LeftButton);
        // The server refused the cancel: the purchase went through, and the page closes as for any success.
        QTRY_VERIFY(!guard || guard->purchase().state().payment.status == PurchaseStatus::paid);
        QTRY_VERIFY(!guard);
        QCOMPARE(fx->assistantReloads, reloads + 1);
    }

    void nonMemberIsOfferedCombinedPurchase() {
        // States the precondition: once an earlier test has made the account a member, this test
        // no longer applies.
        QVERIFY(!fx->auth->state().user->isMember);
        navigator().push(QStringLiteral("/scripts/purchase"), QStringLiteral("isle-farm"));
        auto* page = app->window()->findChild<ScriptPurchasePage*>();
        QVERIFY(page);
        QPushButton* offer = nullptr;
        QTRY_VERIFY((offer = buttonWithText(page, QStringLiteral("开通会员一起购买"))));
        shoot(QStringLiteral("assistant-purchase-offer"));
        QTest::mouseClick(offer, Qt::LeftButton);
        QTRY_VERIFY(app->window()->findChild<ComboPurchasePage*>());
        // The combined page takes the place of the purchase page rather than lying on top of it,
        // so the single pop at the end leaves neither of them open.
        QTRY_VERIFY(!app->window()->findChild<ScriptPurchasePage*>());
        ComboPurchase& combo = fx->commerce->comboPurchase();
        // The combined purchase belongs to the fixture's commerce object, not to the page. It
        // loads the assistant by the id carried over from the first page, here isle-farm.
        QTRY_VERIFY(combo.state().script.has_value());
        QCOMPARE(combo.state().script->id, QStringLiteral("isle-farm"));
        navigator().pop();
    }

    // A screen reader reads a page's scroll area (the child count, then each child by index) while the
    // area's scroll bar comes and goes with the window's height: an index read before answers nothing.
    void aScreenReaderWalksThePageWhileItsScrollBarHides() {
        navigator().resetTo(QStringLiteral("/membership"));
        auto* page = app->window()->findChild<MembershipPage*>();
        QVERIFY(page);
        auto* area = page->findChild<QScrollArea*>();
        QVERIFY(area);
        QWidget* window = app->window();
        // A height of 480 is too little for the page and brings the bar up; 3000 further down is
        // more than enough and hides it.
        window->resize(1200, 480);
        QTRY_VERIFY(area->verticalScrollBar()->isVisible());
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(area);
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::Client);
        const int before = node->childCount();
        // The two children are the viewport and the vertical bar. Index 1 is therefore the one
        // that disappears when the window grows.
        QCOMPARE(before, 2);
        QCOMPARE(node->indexOfChild(node->child(1)), 1);

        window->resize(1200, 3000);
        QTRY_VERIFY(!area->verticalScrollBar()->isVisible());
        QCOMPARE(node->childCount(), 1);
        // Tries the indexes -1 to 10, including 1, which was valid a moment ago. Only 0, the
        // viewport, may still answer; the others must give null.
        for (int index = -1; index <= before + 8; ++index)
            QCOMPARE(node->child(index) != nullptr, index == 0);
        window->resize(1200, 860);
        navigator().resetTo(QStringLiteral("/scripts"));
    }

    void membershipBoughtByQrCode() {
        navigator().resetTo(QStringLiteral("/membership"));
        auto* page = app->window()->findChild<MembershipPage*>();
        QVERIFY(page);
        MemberPurchase& purchase = fx->commerce->memberPurchase();
        // The page produces the first QR code by itself.
        QTRY_VERIFY_WITH_TIMEOUT(page->qrArea()->qrView() && !page->qrArea()->qrView()->text().isEmpty(),
                                 10000);
        // Read after the view has its text, because until then the state need not hold an address
        // and the optional may be empty.
        const QString serverText = *purchase.state().payment.qrCodeUrl;
        QrCodeView* qr = page->qrArea()->qrView();
        QCOMPARE(qr->text(), serverText);
        // Compares what a camera would read, not just the text property, with the server's address
        // at both scales.
        for (const qreal scale : {1.0, 1.5}) {
            const QString decoded = decodeQr(
                grabAt(qr, scale), QDir(scratch.path()).filePath(QStringLiteral("qr-%1.png").arg(scale)));
            QCOMPARE(decoded, serverText);
        }
        shoot(QStringLiteral("membership"));

        QVERIFY(!fx->auth->state().user->isMember);
        // Pays through the page whose address the QR code carries, as a phone would. The client is
        // told nothing directly and has to learn of the payment by polling.
        QVERIFY(fx->pressPayPage(serverText, QStringLiteral("confirm")));
        QTRY_COMPARE(purchase.state().payment.status, PurchaseStatus::paid);
        QTRY_VERIFY(!page->qrArea()->findChildren<QLabel*>().isEmpty());
        const auto labels = page->qrArea()->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(),
                            [](QLabel* l) { return l->text() == QStringLiteral("支付成功"); }));
        // The account record (what the profile shows) now carries the membership.
        QTRY_VERIFY(fx->auth->state().user->isMember);
        // A missing expiry becomes an invalid date, which is not later than now. The check then
        // fails instead of reading an empty optional.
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
        // Chooses the option {30, 19.9, 5.0}, so the order below must total 19.9 and not the 6.6
        // of the first option.
        page->purchase().selectDuration(30);
        QTRY_VERIFY(!page->purchase().state().payment.isLoadingMethods);
        QTRY_VERIFY(buttonWithText(page, QStringLiteral("立即购买")));
        // Taken just before the purchase, because the shared counter already holds the reloads of
        // earlier tests.
        const int reloads = fx->assistantReloads;
        QTest::mouseClick(buttonWithText(page, QStringLiteral("立即购买")), Qt::LeftButton);
        QTRY_COMPARE(page->purchase().state().payment.status, PurchaseStatus::waiting);
        QCOMPARE(page->purchase().state().order->totalAmount, 19.9);
        QTRY_VERIFY(page->findChild<QrCodeView*>());
        shoot(QStringLiteral("assistant-purchase"));
        // Marks the payment as paid on the server itself. The route through the pay page is
        // covered by membershipBoughtByQrCode.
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
        // Changes a copy of the loaded assistant and hands it back. The new name showing up on the
        // card proves that the page follows the state after its first load.
        ScriptModel script = *combo.state().script;
        script.name = QStringLiteral("南屿·材料采集助手");
        script.priceOptions = {{7, 9.9, {}}, {30, 29.9, {}}};
        combo.setScript(script);
        // The card at the top shows the assistant as it now stands.
        QTRY_VERIFY(labelWithText(page, script.name));
        QTRY_VERIFY(!combo.plans().state().plans.isEmpty());
        // No button is pressed here: the page creates the combined order and its payment by
        // itself.
        QTRY_COMPARE(combo.state().payment.status, PurchaseStatus::waiting);
        // One combined order for the plan and the assistant.
        QCOMPARE(combo.state().order->type, QStringLiteral("combo"));
        // The total on the order has to equal the sum the client works out for plan and assistant
        // together.
        QCOMPARE(combo.state().order->totalAmount, combo.totalPrice());
        QTRY_VERIFY(page->findChild<QrCodeView*>());
        shoot(QStringLiteral("combo-purchase"));
        navigator().pop();
    }

    void historyListsPagesAndRefreshes() {
        navigator().resetTo(QStringLiteral("/scripts"));
        OverlayDialog* dialog = showPurchaseHistoryDialog(app->context(), *fx->commerce, app->window());
        auto* page = dialog->findChild<PurchaseHistoryPanel*>();
        QVERIFY(page);
        OrderHistory& history = page->history();
        QTRY_VERIFY(!history.state().isLoading && history.state().orders.size() >= 2);
        // A copy, not a reference, so that it keeps the old number of orders for the comparison
        // after the reload at the end.
        const auto rows = history.state().orders;
        QVERIFY(std::any_of(rows.cbegin(), rows.cend(), [](const OrderItem& r) {
            return r.orderType == OrderType::membership && r.productName == QStringLiteral("会员订阅");
        }));
        QVERIFY(std::any_of(rows.cbegin(), rows.cend(), [](const OrderItem& r) {
            return r.orderType == OrderType::assistant && r.details == QStringLiteral("30天");
        }));
        history.toggleExpanded(rows.first().id);
        QTRY_VERIFY(!history.state().isLoadingDetail);

        // Paging: one row per page.
        history.setPageSize(1);
        QCOMPARE(history.state().totalPages(), int(rows.size()));
        QTRY_VERIFY(buttonWithText(page, QString::number(rows.size())));
        QTest::mouseClick(buttonWithText(page, QString::number(rows.size())), Qt::LeftButton);
        QCOMPARE(history.state().currentPage, int(rows.size()));

        // A purchase elsewhere marks the history stale; the open history reloads.
        auto purchase = fx->commerce->createPurchase();
        QTRY_VERIFY(!purchase->state().payment.isLoadingMethods);
        ScriptModel free;
        free.id = QStringLiteral("skytrain-farm");
        free.name = QStringLiteral("岚穹：远航列车·材料采集助手");
        // A free assistant is complete once the order exists. The purchase is paid when
        // createOrderAndPay returns, with no code to scan and no poll to wait for.
        free.isFree = true;
        purchase->setScript(free);
        QCoro::waitFor(purchase->createOrderAndPay());
        QCOMPARE(purchase->state().payment.status, PurchaseStatus::paid);
        QTRY_COMPARE(history.state().orders.size(), rows.size() + 1);
        dialog->done(0);
    }

    void dateRangeConfirmedUntouchedKeepsEveryRow() {
        OverlayDialog* dialog = showPurchaseHistoryDialog(app->context(), *fx->commerce, app->window());
        auto* panel = dialog->findChild<PurchaseHistoryPanel*>();
        OrderHistory& history = panel->history();
        QTRY_VERIFY(!history.state().isLoading && history.state().orders.size() >= 2);
        QTest::mouseClick(panel->datesButton(), Qt::LeftButton);
        DateRangeDialog* range = nullptr;
        QTRY_VERIFY((range = panel->findChild<DateRangeDialog*>()) && range->isVisible());
        // Both ends begin with a placeholder instead of a date. Confirming them like this must
        // leave the filter empty, not set it to today, which would hide older orders.
        for (const bool start : {true, false}) {
            QCOMPARE(range->dateBox(start)->text(), QStringLiteral("选择日期"));
            QCOMPARE(range->timeBox(start)->text(), QStringLiteral("00:00"));
        }
        QTest::mouseClick(range->okButton(), Qt::LeftButton);
        QVERIFY(!history.state().filter.startDate && !history.state().filter.endDate);
        QCOMPARE(history.state().filteredOrders().size(), history.state().orders.size());
        QCOMPARE(panel->datesButton()->text(), QStringLiteral("选择日期范围"));

        // Only a start: from that day on, no end.
        QTest::mouseClick(panel->datesButton(), Qt::LeftButton);
        // The dialog is looked up again after the second click. Asking for a visible one keeps a
        // closed dialog that is still waiting for deletion from being used.
        QTRY_VERIFY((range = panel->findChild<DateRangeDialog*>()) && range->isVisible());
        QTest::mouseClick(range->dateBox(true), Qt::LeftButton);
        QCalendarWidget* calendar = nullptr;
        QTRY_VERIFY((calendar = range->findChild<QCalendarWidget*>()) && calendar->isVisible());
        QVERIFY(range->grab().save(QDir(shotDir()).filePath(QStringLiteral("purchase-history-dates.png"))));
        // Enter on the day grid takes the highlighted day (today).
        QTest::keyClick(calendar->findChild<QTableView*>(), Qt::Key_Return);
        QTRY_COMPARE(range->dateBox(true)->text(),
                     QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        QVERIFY(range->okButton()->isEnabled());
        QTest::mouseClick(range->okButton(), Qt::LeftButton);
        // The time box was left at 00:00, so the filter starts at midnight and includes the whole
        // of today.
        QCOMPARE(history.state().filter.startDate, QDateTime(QDate::currentDate(), QTime(0, 0)));
        QVERIFY(!history.state().filter.endDate);
        dialog->done(0);
    }

    void detailOpensAndClosesAnimated() {
        OverlayDialog* dialog = showPurchaseHistoryDialog(app->context(), *fx->commerce, app->window());
        auto* panel = dialog->findChild<PurchaseHistoryPanel*>();
        OrderHistory& history = panel->history();
        QTRY_VERIFY(!history.state().isLoading && !history.state().orders.isEmpty());
        QPushButton* toggle = nullptr;
        QTRY_VERIFY((toggle = buttonWithText(panel, QStringLiteral("查看详情"))));
        // The order's row: its line (with the button) over its detail.
        QWidget* row = toggle->parentWidget()->parentWidget();
        // Direct children only, so that the part found is the one belonging to this very row.
        QWidget* reveal =
            row->findChild<QWidget*>(QStringLiteral("HistoryReveal"), Qt::FindDirectChildrenOnly);
        QVERIFY(reveal && !reveal->isVisible());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(reveal->isVisible());
        auto* animation = row->findChild<QPropertyAnimation*>();
        QVERIFY(animation);
        QCOMPARE(animation->duration(), 300);
        QCOMPARE(animation->easingCurve().type(), QEasingCurve::InOutCubic);
        // It grows from nothing to the whole detail.
        QVERIFY(reveal->maximumHeight() < reveal->sizeHint().height());
        // The limit is lifted once the animation ends, so that content arriving later is not cut
        // off at the height the animation aimed for.
        QTRY_COMPARE(reveal->maximumHeight(), QWIDGETSIZE_MAX);
        QTRY_VERIFY(!history.state().isLoadingDetail);
        QTRY_VERIFY(reveal->height() > 100);
        shoot(QStringLiteral("purchase-history"));
        // And shrinks back before it goes.
        QTest::mouseClick(buttonWithText(panel, QStringLiteral("收起详情")), Qt::LeftButton);
        QVERIFY(reveal->isVisible());
        QTRY_VERIFY(!reveal->isVisible());
        // The limit stays at zero after closing, which lets the next opening grow from nothing
        // again.
        QCOMPARE(reveal->maximumHeight(), 0);
        dialog->done(0);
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

// Creates a full QApplication, which the widgets in these tests need.
QTEST_MAIN(TestCommerceScreens)
#include "tst_commerce_screens.moc"
