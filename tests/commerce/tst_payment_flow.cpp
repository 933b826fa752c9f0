/*
 * Exercises purchases without any window, from order and payment creation through status polls to
 * the paid, failed or cancelled state, and checks the client state against the requests and
 * payments the server recorded. Each test starts a fixture of its own with startAs and cleanup
 * drops it, so the tests do not depend on each other. Most use short timings, so that debounce and
 * polls pass quickly; those that must act before a poll notices anything use slowPolling. Request
 * counts show what was not sent, such as a second payment or a poll for a replaced one, and are
 * reset just before the part being measured.
 */
#include "CommerceFixture.h"

#include "commerce/ComboPurchase.h"
#include "commerce/MemberPurchase.h"
#include "commerce/MembershipPlans.h"
#include "commerce/OrderRepositoryImpl.h"
#include "commerce/Purchase.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// A POST here creates a payment, and a DELETE on the path with its id cancels it.
const QString kPayments = QStringLiteral("/api/v1/payments");

// Used both to arm faults and to count requests, so it has to match the requested path exactly:
// for the id pay_x it is /api/v1/payments/pay_x/status.
QString statusPath(const QString& paymentId) {
    return kPayments + QLatin1Char('/') + paymentId + QStringLiteral("/status");
}

// Orders for a single assistant are created here, combined ones under /combo below it.
const QString kOrders = QStringLiteral("/api/v1/orders");

CommerceTimings slowPolling() {
    CommerceTimings t = CommerceFixture::shortTimings();
    // No status poll gets in the way of what a test does with a shown payment.
    t.pollInterval = std::chrono::hours(1);
    // Nothing but the poll interval is changed, so the quiet period after a choice stays as short
    // as in the other tests.
    return t;
}

// Whether the spied server saw the one status query that follows the cancel of `paymentId`.
bool askedAfterCancel(const QSignalSpy& spy, const QString& paymentId) {
    // Order is what counts. A status query before the DELETE was an ordinary poll and is ignored:
    // GET, DELETE, GET gives true at the third request, while GET, DELETE gives false, and the
    // caller keeps waiting.
    bool cancelled = false;
    for (const QList<QVariant>& request : spy) {
        const QString method = request.at(0).toString();
        const QString path = request.at(1).toString();
        if (method == QLatin1String("DELETE") && path == kPayments + QLatin1Char('/') + paymentId)
            cancelled = true;
        else if (cancelled && method == QLatin1String("GET") && path == statusPath(paymentId))
            return true;
    }
    return false;
}

// The id doubles as the name. A free assistant can leave out the options; for the others the first
// option is what gets ordered unless a test selects another duration.
ScriptModel assistant(const QString& id, bool isFree, QList<PriceOption> options = {}) {
    ScriptModel s;
    s.id = id;
    s.name = id;
    s.isFree = isFree;
    s.priceOptions = std::move(options);
    return s;
}
} // namespace

class TestPaymentFlow : public QObject {
    Q_OBJECT

private:
    // Replaced by startAs at the beginning of a test and dropped by cleanup, so counters, orders
    // and faults begin anew.
    std::unique_ptr<CommerceFixture> fx;

    void startAs(const QString& user, const QString& password,
                 CommerceTimings timings = CommerceFixture::shortTimings()) {
        fx = std::make_unique<CommerceFixture>();
        QString error;
        // Prints the fixture's own error text, so that a server or sign-in that did not start is
        // not mistaken for a fault in the purchase under test.
        QVERIFY2(fx->start(user, password, &error, timings), qPrintable(error));
    }

    // The membership purchase of a fresh account with its first QR code on screen.
    MemberPurchase& memberWithQrCode() {
        MemberPurchase& purchase = fx->commerce->memberPurchase();
        // On failure the QTRY and QVERIFY macros execute a plain return, which a function
        // returning a reference cannot contain. The lambda gives them a place where it is allowed.
        [&] {
            // A payment needs a plan and a method, and both lists load in the background. Choosing
            // a plan before they have arrived would leave nothing to pay with.
            QTRY_VERIFY(!purchase.plans().state().isLoading);
            QTRY_VERIFY(!purchase.state().payment.isLoadingMethods);
            QVERIFY(purchase.state().payment.selectedIsQr());
            // Choosing the plan is enough to start the order and its payment; no buy button is
            // involved.
            purchase.selectPlan(0);
            QTRY_COMPARE(purchase.state().payment.status, PurchaseStatus::waiting);
            QVERIFY(purchase.state().payment.qrCodeUrl.has_value());
        }();
        return purchase;
    }

private slots:
    // Qt Test runs this after each test function and each data row, also after a failed one, so
    // the next starts without a leftover server.
    void cleanup() { fx.reset(); }

    void qrPaymentPaidOnPayPageRefreshesAccount() {
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"));
        QVERIFY(!fx->auth->state().user->isMember);
        MemberPurchase& purchase = memberWithQrCode();
        // The generation is a counter that marks the history as stale. Comparing before and after
        // shows that one purchase raises it exactly once.
        const int staleBefore = fx->commerce->environment().history->generation();
        QVERIFY(fx->pressPayPage(*purchase.state().payment.qrCodeUrl, QStringLiteral("confirm")));
        QTRY_COMPARE(purchase.state().payment.status, PurchaseStatus::paid);
        // The account is fetched again after the payment is noticed, so membership may follow the
        // paid status with a delay.
        QTRY_VERIFY(fx->auth->state().user->isMember);
        QVERIFY(fx->auth->state().user->memberExpireAt.has_value());
        QCOMPARE(fx->commerce->environment().history->generation(), staleBefore + 1);
        QCOMPARE(fx->assistantReloads, 1);
    }

    // Both routes must end in the same message, whether the user makes the payment fail on the pay
    // page or the server is told directly.
    void failedPaymentEndsInFailure_data() {
        QTest::addColumn<bool>("throughPayPage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pay page") << true << QStringLiteral("支付渠道返回失败");
        QTest::newRow("test control") << false << QStringLiteral("支付渠道返回失败");
    }
    void failedPaymentEndsInFailure() {
        QFETCH(bool, throughPayPage);
        QFETCH(QString, expected);
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"));
        MemberPurchase& purchase = memberWithQrCode();
        const QString id = *purchase.state().payment.paymentId;
        if (throughPayPage)
            QVERIFY(fx->pressPayPage(*purchase.state().payment.qrCodeUrl, QStringLiteral("fail")));
        else
            QVERIFY(fx->server.server.markPaymentFailed(id));
        // The failure is known on the server alone at first, and the client finds it with its next
        // status poll.
        QTRY_COMPARE(purchase.state().payment.status, PurchaseStatus::failed);
        QCOMPARE(purchase.state().payment.errorMessage, expected);
        QVERIFY(!fx->auth->state().user->isMember);
    }

    void sixtyUnansweredPollsTimeOut() {
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"));
        MemberPurchase& purchase = fx->commerce->memberPurchase();
        QTRY_VERIFY(!purchase.plans().state().isLoading);
        QTRY_VERIFY(!purchase.state().payment.isLoadingMethods);
        // Every status query of the coming payment fails; the loop still runs all its attempts.
        fx->server.server.resetRequestCounts();
        purchase.selectPlan(0);
        QTRY_VERIFY(purchase.state().payment.paymentId.has_value());
        const QString id = *purchase.state().payment.paymentId;
        // The path contains the payment id, so the fault can be armed only once the id exists. A
        // thousand failures are far more than the loop will ask for, so the fault outlasts it.
        fx->server.server.failNextWithStatus(statusPath(id), 500, 1000);
        // Failing queries use up attempts but do not end the loop, so the message is the one for a
        // timeout and not one for a server error.
        QTRY_COMPARE_WITH_TIMEOUT(purchase.state().payment.status, PurchaseStatus::failed, 20000);
        QCOMPARE(purchase.state().payment.errorMessage, QStringLiteral("支付超时，请重试"));
        QCOMPARE(fx->server.server.requestCount(QStringLiteral("GET"), statusPath(id)), 60);
    }

    // Status queries that each take longer than the interval (a network that holds every answer) do not
    // stretch the poll: it ends with the timeout at its deadline.
    void slowStatusQueriesKeepThePollDeadline() {
        CommerceTimings timings = CommerceFixture::shortTimings();
        timings.pollInterval = std::chrono::milliseconds(50);
        timings.maxPollAttempts = 10;
        // Ten attempts 50 ms apart give a deadline of 500 ms. It is set along with the other two
        // values so that it matches the shorter poll.
        timings.pollDeadline = timings.pollInterval * timings.maxPollAttempts;
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"), timings);
        MemberPurchase& purchase = fx->commerce->memberPurchase();
        QTRY_VERIFY(!purchase.plans().state().isLoading);
        QTRY_VERIFY(!purchase.state().payment.isLoadingMethods);
        purchase.selectPlan(0);
        QTRY_VERIFY(purchase.state().payment.paymentId.has_value());
        // Started when the payment id appears, which leaves the time for loading lists and
        // creating the order out of the measurement.
        QElapsedTimer clock;
        clock.start();
        const QString id = *purchase.state().payment.paymentId;
        // Eight times the interval. The limit checked at the end is 500 + 400 + 1000 = 1900 ms,
        // whereas ten answers waited for in turn would need about 4000 ms.
        constexpr int kAnswerDelayMs = 400;
        fx->server.server.delayNext(statusPath(id), kAnswerDelayMs, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(purchase.state().payment.status, PurchaseStatus::failed, 10000);
        QCOMPARE(purchase.state().payment.errorMessage, QStringLiteral("支付超时，请重试"));
        // The deadline plus the query under way when it passed, with room for a busy machine; ten queries
        // of 400 ms one after the other would take twice as long.
        QVERIFY2(clock.elapsed() < timings.pollDeadline.count() + kAnswerDelayMs + 1000,
                 qPrintable(QString::number(clock.elapsed())));
    }

    void newQrMethodReplacesPaymentOnceAfterDebounce() {
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"));
        MemberPurchase& purchase = memberWithQrCode();
        const QString oldId = *purchase.state().payment.paymentId;
        // The method is the one already selected. Choosing it again must still replace the shown
        // payment.
        const PaymentMethodItem qr = *purchase.state().payment.selectedMethod;
        // Takes the POST of the first payment out of the count, so that the single POST expected
        // below is the replacement.
        fx->server.server.resetRequestCounts();
        // Connected before the choices are made, so the DELETE and the status query after it
        // cannot be missed.
        QSignalSpy requests(&fx->server.server, &devserver::DevServer::requestHandled);

        // Two choices in direct succession. Without the quiet period each would create a payment,
        // and the first would have to be cancelled at once.
        purchase.selectPaymentMethod(qr);
        purchase.selectPaymentMethod(qr);
        // Nothing before the quiet period has passed.
        QCOMPARE(fx->server.server.requestCount(QStringLiteral("POST"), kPayments), 0);
        // The id is what tells the new payment from the old one, since both show the waiting
        // status.
        QTRY_VERIFY(purchase.state().payment.paymentId && *purchase.state().payment.paymentId != oldId);
        QCOMPARE(purchase.state().payment.status, PurchaseStatus::waiting);
        // The replaced payment was cancelled on the server and its loop ended.
        QTRY_COMPARE(
            fx->server.server.requestCount(QStringLiteral("DELETE"), kPayments + QLatin1Char('/') + oldId),
            1);
        // Both choices fell into one quiet period: one new payment.
        QCOMPARE(fx->server.server.requestCount(QStringLiteral("POST"), kPayments), 1);
        QVERIFY(!fx->server.server.markPaymentPaid(oldId));
        // The cancel is followed by one status query (a payment made just before would be kept); after
        // it, the old loop no longer asks about its payment.
        QTRY_VERIFY(askedAfterCancel(requests, oldId));
        // Counting starts again only after the final query for the old payment. Reset any earlier,
        // that permitted query would make the zero below fail.
        fx->server.server.resetRequestCounts();
        const QString newId = *purchase.state().payment.paymentId;
        // Two polls of the new payment serve as the clock: a loop still running for the old one
        // would have asked at least once in that time.
        QTRY_VERIFY(fx->server.server.requestCount(QStringLiteral("GET"), statusPath(newId)) >= 2);
        QCOMPARE(fx->server.server.requestCount(QStringLiteral("GET"), statusPath(oldId)), 0);
        QCOMPARE(purchase.state().payment.status, PurchaseStatus::waiting);
    }

    // The same replacement, this time started by another plan, with the attention on what the old
    // loop still does afterwards.
    void olderLoopStopsWritingAfterReplacement() {
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"));
        MemberPurchase& purchase = memberWithQrCode();
        const QString oldId = *purchase.state().payment.paymentId;
        QSignalSpy requests(&fx->server.server, &devserver::DevServer::requestHandled);
        // Another plan replaces the shown payment after the quiet period.
        purchase.selectPlan(1);
        QTRY_VERIFY(purchase.state().payment.paymentId && *purchase.state().payment.paymentId != oldId);
        QTRY_COMPARE(purchase.state().payment.status, PurchaseStatus::waiting);
        const QString newId = *purchase.state().payment.paymentId;
        // Waiting for the query after the cancel keeps it from being counted as a sign that the
        // old loop is alive.
        QTRY_VERIFY(askedAfterCancel(requests, oldId));
        // Even if the old payment ends on the server, its loop no longer writes into the state.
        fx->server.server.resetRequestCounts();
        // Two polls of the new payment: a loop of the old one would have asked meanwhile too.
        QTRY_VERIFY(fx->server.server.requestCount(QStringLiteral("GET"), statusPath(newId)) >= 2);
        QCOMPARE(fx->server.server.requestCount(QStringLiteral("GET"), statusPath(oldId)), 0);
        // The id in the state is still that of the new payment, so nothing belonging to the old
        // one was written over it.
        QCOMPARE(purchase.state().payment.paymentId, newId);
    }

    void rebuyLeavesNoPaymentFields() {
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"));
        MemberPurchase& purchase = memberWithQrCode();
        const QString id = *purchase.state().payment.paymentId;
        QVERIFY(fx->server.server.markPaymentFailed(id));
        QTRY_COMPARE(purchase.state().payment.status, PurchaseStatus::failed);
        purchase.resetPayment();
        // A reference into the purchase's state, read directly after resetPayment: the fields have
        // to be empty at once, without waiting for the server.
        const PaymentFields& p = purchase.state().payment;
        QCOMPARE(p.status, PurchaseStatus::idle);
        QCOMPARE(p.payMode, PaymentMode::unknown);
        QVERIFY(!p.paymentId && !p.qrCodeUrl && !p.browserPayUrl && !p.errorMessage);
        // The reset takes away the payment but keeps the user's choices. Method and plan remain,
        // so buying again needs no new selection.
        QVERIFY(p.selectedMethod.has_value());
        QCOMPARE(purchase.state().selectedPlanIndex, 0);
    }

    void cancelledPaymentIsCancelledOnServer() {
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"));
        Purchase* purchase = nullptr;
        // The caller owns this purchase. The local goes out of scope when the function ends,
        // before cleanup takes away the fixture.
        auto owned = fx->commerce->createPurchase();
        purchase = owned.get();
        QTRY_VERIFY(!purchase->state().payment.isLoadingMethods);
        purchase->setScript(assistant(QStringLiteral("isle-farm"), false, {{30, 29.9, {}}}));
        QCoro::waitFor(purchase->createOrderAndPay());
        QTRY_COMPARE(purchase->state().payment.status, PurchaseStatus::waiting);
        const QString id = *purchase->state().payment.paymentId;
        // Waits for the whole cancel, including the server's answer, so that the state and the
        // server can both be checked right after it.
        QCoro::waitFor(purchase->cancelPayment());
        QCOMPARE(purchase->state().payment.status, PurchaseStatus::cancelled);
        // The server no longer takes money for it.
        QVERIFY(!fx->server.server.markPaymentPaid(id));
        QCOMPARE(purchase->state().payment.status, PurchaseStatus::cancelled);
    }

    void browserAnswerOpensBrowserEvenWithQrText() {
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"));
        auto purchase = fx->commerce->createPurchase();
        // The answer names both ways to pay: a QR text with a matching client hint, and prepay
        // parameters of type browser. The type in the prepay parameters has to win over the other
        // two.
        CreatePaymentResponse response = CreatePaymentResponse::fromJson(
            QJsonObject{{"payment_id", "pay_x"},
                        {"order_no", "TW1"},
                        {"status", "pending"},
                        {"amount", QJsonObject{{"fen", 990}, {"yuan", 9.9}, {"display", "¥9.90"}}},
                        {"qr_code", "weixin://wxpay/bizpayurl?pr=abc"},
                        {"prepay_params",
                         QJsonObject{{"pay_type", "browser"}, {"pay_url", "https://pay.example.com/p/1"}}},
                        {"client_hints", QJsonObject{{"pay_method", "qr_code"}, {"expected_time", "1分钟"}}},
                        {"expires_at", "2030-01-01T00:00:00Z"}});
        // The answer is handed to the flow directly, so no order and no payment for it exist on
        // the server.
        QVERIFY(QCoro::waitFor(purchase->flow().handlePaymentResponse(response)));
        QCOMPARE(fx->openedPages, QList<QUrl>{QUrl(QStringLiteral("https://pay.example.com/p/1"))});
        QCOMPARE(purchase->state().payment.payMode, PaymentMode::browser);
        QCOMPARE(purchase->state().payment.browserPayUrl, QStringLiteral("https://pay.example.com/p/1"));
        // The QR text must not reach the state, or a page would show a code beside the payment
        // opened in the browser.
        QVERIFY(!purchase->state().payment.qrCodeUrl);
    }

    void browserMethodPaidThroughOpenedPage() {
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"));
        auto purchase = fx->commerce->createPurchase();
        QTRY_VERIFY(!purchase->state().payment.isLoadingMethods);
        const auto methods = purchase->state().payment.availableMethods;
        // Searched for by its kind rather than its position, so the order in which the server
        // lists the methods does not matter.
        const auto browser = std::find_if(methods.cbegin(), methods.cend(),
                                          [](const PaymentMethodItem& m) { return m.isBrowser(); });
        QVERIFY(browser != methods.cend());
        purchase->selectPaymentMethod(*browser);
        purchase->setScript(assistant(QStringLiteral("isle-dungeon"), false, {{7, 6.6, {}}, {30, 19.9, {}}}));
        QCoro::waitFor(purchase->createOrderAndPay());
        QCOMPARE(purchase->state().payment.payMode, PaymentMode::browser);
        QCOMPARE(fx->openedPages.size(), 1);
        // Pays at the address that was actually opened, which checks the address along with the
        // payment.
        QVERIFY(fx->pressPayPage(fx->openedPages.first().toString(), QStringLiteral("confirm")));
        QTRY_COMPARE(purchase->state().payment.status, PurchaseStatus::paid);
        // No duration was selected, so the order is for the first option, 7 days at 6.6, and not
        // for 30 days at 19.9.
        QCOMPARE(purchase->state().order->totalAmount, 6.6);
    }

    void freeOrderCompletesWithoutPayment() {
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"));
        auto purchase = fx->commerce->createPurchase();
        QTRY_VERIFY(!purchase->state().payment.isLoadingMethods);
        const int staleBefore = fx->commerce->environment().history->generation();
        // Reset after the method list has loaded, so that the zero below covers just the order
        // itself.
        fx->server.server.resetRequestCounts();
        purchase->setScript(assistant(QStringLiteral("skytrain-farm"), true));
        QCoro::waitFor(purchase->createOrderAndPay());
        QCOMPARE(purchase->state().payment.status, PurchaseStatus::paid);
        QCOMPARE(fx->server.server.requestCount(QStringLiteral("POST"), kPayments), 0);
        // A free order has the same consequences as a paid one: the history becomes stale once and
        // the assistants are reloaded once.
        QCOMPARE(fx->commerce->environment().history->generation(), staleBefore + 1);
        QCOMPARE(fx->assistantReloads, 1);
        QVERIFY(!purchase->state().payment.paymentId);
    }

    void clientAmountsNeverChangeTheCharge() {
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"));
        OrderRepository& orders = fx->commerce->orderRepository();
        // The request names an assistant, a duration and a method but no price. The total of 29.9
        // comes from the server.
        const auto order = QCoro::waitFor(
            orders.createAssistantOrder(QStringLiteral("isle-farm"), 30, PaymentMethodType::wechat));
        QVERIFY(order.isSuccess());
        QCOMPARE(order.value().totalAmount, 29.9);

        CreatePaymentRequest request;
        request.orderNo = order.value().orderNo;
        request.paymentMethodId = QStringLiteral("pm-wechat-qr");
        request.provider = PaymentProvider::wechat;
        request.userId = fx->auth->state().user->id;
        request.description = QStringLiteral("购买");
        // One fen for an order of 2990. The server compares the amount with its own order and
        // refuses instead of charging the smaller sum.
        request.amountFen = 1;
        const auto cheap = QCoro::waitFor(orders.createPayment(request));
        QVERIFY(cheap.isFailure());
        QVERIFY(cheap.failure()->message().startsWith(QStringLiteral("支付金额与订单金额不符")));

        // Now the amount is right but the order belongs to another account, so this part tests the
        // owner and nothing else.
        request.amountFen = 2990;
        request.userId = QStringLiteral("u-demo2026");
        QVERIFY(QCoro::waitFor(orders.createPayment(request)).isFailure());

        // With both values right the same order is accepted, at 29.9 x 100 = 2990 fen. That also
        // shows the two refusals came from the changed values and not from the order.
        request.userId = fx->auth->state().user->id;
        const auto paid = QCoro::waitFor(orders.createPayment(request));
        QVERIFY(paid.isSuccess());
        QCOMPARE(paid.value().amount.fen, 2990);
    }

    void orderWithoutChargeableTotalIsRefused_data() {
        QTest::addColumn<bool>("combo");
        QTest::addColumn<QJsonValue>("total");
        // Two kinds of order times four bad totals give eight rows, with names such as "combined
        // negative".
        for (const bool combo : {false, true}) {
            const char* kind = combo ? "combined " : "assistant ";
            QTest::newRow(QByteArray(kind).append("missing").constData())
                << combo << QJsonValue(QJsonValue::Null);
            QTest::newRow(QByteArray(kind).append("text").constData()) << combo << QJsonValue("免费");
            QTest::newRow(QByteArray(kind).append("object").constData())
                << combo << QJsonValue(QJsonObject{});
            QTest::newRow(QByteArray(kind).append("negative").constData()) << combo << QJsonValue(-19.9);
        }
    }
    void orderWithoutChargeableTotalIsRefused() {
        QFETCH(bool, combo);
        QFETCH(QJsonValue, total);
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"));
        const ScriptModel script = assistant(QStringLiteral("isle-farm"), false, {{30, 29.9, {}}});
        // Replaces just the total in the next order answer; the rest stays as the server made it.
        // It has to be armed before createOrderAndPay sends its request.
        fx->server.server.patchNextData(combo ? kOrders + QStringLiteral("/combo") : kOrders,
                                        QJsonObject{{"total_amount", total}});
        // Points into the purchase of either branch. The single purchase is declared outside the
        // branch so that it is still alive for the checks at the end; the combined one belongs to
        // the fixture.
        const PaymentFields* payment = nullptr;
        std::unique_ptr<Purchase> single;
        if (combo) {
            ComboPurchase& purchase = fx->commerce->comboPurchase();
            // The combined order needs a membership plan too, so this branch waits for one list
            // more than the other.
            QTRY_VERIFY(!purchase.plans().state().isLoading);
            QTRY_VERIFY(!purchase.state().payment.isLoadingMethods);
            purchase.setScript(script);
            QCoro::waitFor(purchase.createOrderAndPay());
            payment = &purchase.state().payment;
        } else {
            single = fx->commerce->createPurchase();
            QTRY_VERIFY(!single->state().payment.isLoadingMethods);
            single->setScript(script);
            QCoro::waitFor(single->createOrderAndPay());
            payment = &single->state().payment;
        }
        // Not a free order: nothing is reported bought and no account refresh or reload follows.
        QCOMPARE(payment->status, PurchaseStatus::failed);
        QCOMPARE(payment->errorMessage, QStringLiteral("订单金额无效，请稍后重试"));
        QCOMPARE(fx->assistantReloads, 0);
        // The purchase stops at the order: a total that cannot be charged must not lead to a
        // payment request either.
        QCOMPARE(fx->server.server.requestCount(QStringLiteral("POST"), kPayments), 0);
    }

    // The first name contains %1 on purpose. If the title were filled by one arg call after
    // another, the 30 days would land inside the name: 双倍%1连刷 would become 双倍30连刷, and the real
    // place for the days would stay empty.
    void paymentTitleComesFromLoadedData_data() {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("name");
        QTest::newRow("name with a place marker") << true << QStringLiteral("双倍%1连刷");
        QTest::newRow("assistant not loaded") << false << QString();
    }
    void paymentTitleComesFromLoadedData() {
        QFETCH(bool, loaded);
        QFETCH(QString, name);
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"), slowPolling());
        auto purchase = fx->commerce->createPurchase();
        QTRY_VERIFY(!purchase->state().payment.isLoadingMethods);
        if (loaded) {
            ScriptModel script = assistant(QStringLiteral("isle-dungeon"), false, {{30, 19.9, {}}});
            script.name = name;
            purchase->setScript(script);
        } else {
            // Neither the catalogue nor the server described it: the page shows a stand-in.
            const auto stand =
                QCoro::waitFor(fx->commerce->loadScriptForPurchase(QStringLiteral("isle-dungeon")));
            QVERIFY(!stand.loaded);
            QCOMPARE(stand.script.name, QStringLiteral("加载中..."));
            purchase->setScript(stand.script, stand.loaded);
        }
        QCoro::waitFor(purchase->createOrderAndPay());
        QTRY_COMPARE(purchase->state().payment.status, PurchaseStatus::waiting);
        // When nothing was loaded, the name has to come from the order the server returned, since
        // the client knows just the placeholder.
        const QString expectedName = loaded ? name : purchase->state().order->assistant->name;
        const QString page = fx->payPageText(*purchase->state().payment.qrCodeUrl);
        // Joined with plus signs around the name, so that a marker within it stays as it is. Only
        // the number of days goes through arg, on a text of its own.
        const QString title = QStringLiteral("购买星梭工坊-") + expectedName +
                              QStringLiteral("-%1天").arg(purchase->state().selectedDurationDays);
        QVERIFY2(page.contains(title), qPrintable(page));
        QVERIFY(!page.contains(QStringLiteral("加载中")));
    }

    void paymentPaidBeforeItsResetEndsPaid() {
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"), slowPolling());
        MemberPurchase& purchase = memberWithQrCode();
        const QString id = *purchase.state().payment.paymentId;
        // The user pays, then leaves and comes back before any poll saw it: the page resets the payment.
        QVERIFY(fx->server.server.markPaymentPaid(id));
        // With polls an hour apart, the paid status that follows can come only from what the reset
        // asks the server, not from the regular loop.
        purchase.resetPayment();
        QTRY_COMPARE(purchase.state().payment.status, PurchaseStatus::paid);
        // The payment that was paid is put back into the state, rather than a new one being shown
        // to a user who has already paid.
        QCOMPARE(purchase.state().payment.paymentId, id);
        QTRY_VERIFY(fx->auth->state().user->isMember);
        QCOMPARE(fx->assistantReloads, 1);
    }

    void planChangedDuringCreationIsWhatTheCodeCharges() {
        startAs(QStringLiteral("fresh001"), QStringLiteral("fresh123"), slowPolling());
        MemberPurchase& purchase = fx->commerce->memberPurchase();
        QTRY_VERIFY(!purchase.plans().state().isLoading);
        QTRY_VERIFY(!purchase.state().payment.isLoadingMethods);
        const auto plans = purchase.plans().state().plans;
        QVERIFY(plans.size() >= 2);
        // Holds back the answer to the first order for 300 ms, which leaves time for the second
        // choice while creation is still under way.
        fx->server.server.delayNext(QStringLiteral("/api/v1/memberships/subscribe"), 300);
        purchase.selectPlan(0);
        // Confirms that the first order is really in progress; otherwise the next line would test
        // an ordinary change of plan.
        QCOMPARE(purchase.state().payment.status, PurchaseStatus::creating);
        purchase.selectPlan(1);
        QTRY_COMPARE(purchase.state().payment.status, PurchaseStatus::waiting);
        const auto status = QCoro::waitFor(
            fx->commerce->orderRepository().getPaymentStatus(*purchase.state().payment.paymentId));
        QVERIFY(status.isSuccess());
        // The amount is asked from the server, since the state could already name the new plan
        // while the code still charged the old one.
        QCOMPARE(status.value().amount->fen, yuanToFen(plans.at(1).price));
        // The order of the old choice got no payment that could still be paid.
        QCOMPARE(fx->server.server.requestCount(QStringLiteral("POST"), kPayments), 1);
    }

    void memberRenewsAndSeesItInHistory() {
        // This account is a member from the start, unlike the fresh one used elsewhere, so the
        // purchase is a renewal.
        startAs(QStringLiteral("member01"), QStringLiteral("member123"));
        QVERIFY(fx->auth->state().user->isMember);
        MemberPurchase& purchase = fx->commerce->memberPurchase();
        QTRY_VERIFY(!purchase.plans().state().isLoading);
        QTRY_VERIFY(!purchase.state().payment.isLoadingMethods);
        const auto plans = purchase.plans().state().plans;
        const auto quarterly = std::find_if(plans.cbegin(), plans.cend(), [](const MembershipPlan& p) {
            return p.type == MembershipPlanType::quarterly;
        });
        QVERIFY(quarterly != plans.cend());
        // selectPlan takes an index, which is the distance of the found plan from the start of the
        // list.
        purchase.selectPlan(int(quarterly - plans.cbegin()));
        QTRY_COMPARE(purchase.state().payment.status, PurchaseStatus::waiting);
        QVERIFY(fx->server.server.markPaymentPaid(*purchase.state().payment.paymentId));
        QTRY_COMPARE(purchase.state().payment.status, PurchaseStatus::paid);
        // The history is read from the repository directly, so the check does not depend on when
        // an open history view would reload.
        const auto history = QCoro::waitFor(fx->commerce->orderRepository().getOrderHistory());
        QVERIFY(history.isSuccess());
        QCOMPARE(history.value().first().productName, QStringLiteral("会员订阅"));
    }
};

// No widgets are used here, so a QCoreApplication with its event loop is enough and no display
// platform is needed.
QTEST_GUILESS_MAIN(TestPaymentFlow)
#include "tst_payment_flow.moc"
