/*
 * Checks the commerce conversions that need no server: JSON into plans, payments and order lists,
 * orders merged with membership history, and the filtering and paging of the result. Table-driven
 * tests come in pairs, where the function ending in _data fills the rows and its partner reads one
 * row per run by column name. Money appears both as whole fen and as yuan in a double, at 100 fen
 * to the yuan, so several cases watch the rounding between them.
 */
#include "commerce/MembershipPlan.h"
#include "commerce/OrderHistory.h"
#include "commerce/OrderRepositoryImpl.h"
#include "commerce/PaymentModels.h"
#include "net/ApiResponse.h"

#include <QJsonArray>
#include <QTest>

using namespace tarnwick;

class TestCommerceModels : public QObject {
    Q_OBJECT

private slots:
    void priceDisplay_data() {
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 30.0 << QStringLiteral("30");
        QTest::newRow("one decimal") << 29.5 << QStringLiteral("29.5");
        // Whether decimals are shown depends on the price before rounding: 30.0 gives "30", but
        // 29.95 is not whole, so it keeps one decimal and reads "30.0".
        QTest::newRow("rounded up") << 29.95 << QStringLiteral("30.0");
        QTest::newRow("19.99") << 19.99 << QStringLiteral("20.0");
    }
    void priceDisplay() {
        QFETCH(double, price);
        QFETCH(QString, text);
        MembershipPlan plan;
        plan.price = price;
        QCOMPARE(plan.priceDisplay(), text);
    }

    void unknownPlanTypeIsUnreadable() {
        const QJsonObject plan{
            {"id", "p"}, {"name", "周卡"}, {"type", "weekly"}, {"duration_days", 7}, {"price", 5}};
        // An unknown plan type throws instead of falling back to a default, unlike an unknown
        // order status, which mergeOrders below turns into pending.
        QVERIFY_THROWS_EXCEPTION(std::exception, MembershipPlan::fromJson(plan));
    }

    void paymentMode_data() {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("browserUrl");
        // Both signals are present here: the QR text alone would mean qrCode, as the "bare qr
        // text" row shows, but an explicit pay_type wins.
        QTest::newRow("pay_type browser beats qr text")
            << QJsonObject{{"qr_code", "weixin://x"},
                           {"prepay_params",
                            QJsonObject{{"pay_type", "browser"}, {"pay_url", "https://p/1"}}}}
            << int(PaymentMode::browser) << QStringLiteral("https://p/1");
        QTest::newRow("hints decide without pay_type")
            << QJsonObject{{"client_hints", QJsonObject{{"pay_method", "qr_code"}, {"expected_time", "1"}}}}
            << int(PaymentMode::qrCode) << QString();
        QTest::newRow("bare qr text")
            << QJsonObject{{"qr_code", "weixin://x"}} << int(PaymentMode::qrCode) << QString();
        // The mode stays browser even without an address, so code that opens the page can't take a
        // URL for granted from the mode alone.
        QTest::newRow("browser without url")
            << QJsonObject{{"prepay_params", QJsonObject{{"pay_type", "browser"}}}}
            << int(PaymentMode::browser) << QString();
        QTest::newRow("nothing") << QJsonObject{} << int(PaymentMode::unknown) << QString();
    }
    void paymentMode() {
        QFETCH(QJsonObject, extra);
        QFETCH(int, mode);
        QFETCH(QString, browserUrl);
        // The fields shared by all rows; a row adds its own on top. The fen amount is sent as the
        // string "990" and must still be read as the number 990.
        QJsonObject json{{"payment_id", "p1"},
                         {"order_no", "o1"},
                         {"status", "pending"},
                         {"amount", QJsonObject{{"fen", "990"}, {"yuan", 9.9}, {"display", "¥9.90"}}},
                         {"expires_at", "x"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            json.insert(it.key(), it.value());
        const CreatePaymentResponse r = CreatePaymentResponse::fromJson(json);
        QCOMPARE(int(r.paymentMode()), mode);
        // A missing URL becomes an empty string here, so the table can write "no URL" as
        // QString().
        QCOMPARE(r.browserPayUrl().value_or(QString()), browserUrl);
        QCOMPARE(r.amount.fen, 990);
    }

    void yuanToFenRounds() {
        // In binary floating point 19.9 * 100 lands just below 1990, so cutting off the fraction
        // instead of rounding would lose one fen.
        QCOMPARE(yuanToFen(19.9), 1990);
        QCOMPARE(yuanToFen(29.9), 2990);
        QCOMPARE(yuanToFen(0.1 + 0.2), 30);
    }

    void orderListNormalisation_data() {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("totalPages");
        // "size" is accepted in place of "page_size", and the page count rounds up: 45 orders at
        // 20 a page need 3 pages.
        QTest::newRow("items and size")
            << QJsonObject{{"items", QJsonArray()}, {"total", 45}, {"page", 1}, {"size", 20}} << 20 << 3;
        // A page size of 0 is kept as sent, and the page count becomes 1 instead of coming from a
        // division by zero.
        QTest::newRow("page size 0")
            << QJsonObject{{"orders", QJsonArray()}, {"total", 45}, {"page", 1}, {"page_size", 0}} << 0 << 1;
        // Without any size the page size is 10, and an empty list still counts as one page.
        QTest::newRow("no size") << QJsonObject{{"total", 0}, {"page", 1}} << 10 << 1;
    }
    void orderListNormalisation() {
        QFETCH(QJsonObject, data);
        QFETCH(int, pageSize);
        QFETCH(int, totalPages);
        const OrderListResponse r = OrderListResponse::fromData(data);
        QCOMPARE(r.pageSize, pageSize);
        QCOMPARE(r.totalPages, totalPages);
    }

    // Counts beyond an int are a broken answer, not a number to wrap.
    void orderListCountsOutOfRangeAreRefused_data() {
        QTest::addColumn<QJsonObject>("data");
        QTest::newRow("total") << QJsonObject{{"total", 1e300}, {"page", 1}, {"page_size", 10}};
        // The lower bound matters as well: -1e12 is below the smallest int.
        QTest::newRow("page") << QJsonObject{{"total", 3}, {"page", -1e12}, {"page_size", 10}};
        // A page count sent by the server is range-checked like the other counts; 4e9 is above the
        // int maximum of 2147483647.
        QTest::newRow("total pages") << QJsonObject{
            {"total", 3}, {"page", 1}, {"page_size", 10}, {"total_pages", 4e9}};
    }
    void orderListCountsOutOfRangeAreRefused() {
        QFETCH(QJsonObject, data);
        QVERIFY_THROWS_EXCEPTION(ApiDecodeError, OrderListResponse::fromData(data));
    }

    void mergeOrders() {
        // Builds an order with one item. The order total of 2990 differs from the item's 3000 on
        // purpose, so the price check below shows which of the two a row uses. The order number,
        // "NO-" plus the id, is what a history entry is matched on.
        auto summary = [](QString id, QString type, QString status, int days, qint64 created) {
            OrderSummaryItem o;
            o.id = id;
            o.orderNo = QStringLiteral("NO-") + id;
            o.type = type;
            o.status = status;
            o.totalAmount = 2990;
            o.items = QList<OrderItemSummary>{{QStringLiteral("月卡"), 1, 3000, days}};
            o.createdAt = created;
            return o;
        };
        // Shares order number NO-a with the first order, so it must not produce a second row;
        // "older" gets its own number and does.
        MembershipHistoryItem duplicate;
        duplicate.id = QStringLiteral("mh1");
        duplicate.orderNo = QStringLiteral("NO-a");
        duplicate.membershipType = QStringLiteral("monthly");
        MembershipHistoryItem older = duplicate;
        older.id = QStringLiteral("mh2");
        older.orderNo = QStringLiteral("NO-old");
        older.membershipType = QStringLiteral("yearly");
        older.amount = 19800;
        older.createdAt = 50;

        // Four orders and two history entries, less the duplicate, make five rows, newest first: b
        // at 300, c at 200, a at 100, mh2 at 50 and d at 10.
        const QList<OrderItem> rows = OrderRepositoryImpl::mergeOrders(
            {summary("a", "membership", "paid", 300, 100), summary("b", "Assistant", "weird", 30, 300),
             summary("c", "other", "paid", 299, 200), summary("d", "membership", "paid", 24, 10)},
            {duplicate, older});
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.at(0).id, QStringLiteral("b"));
        // The type matches regardless of case, as "Assistant" was passed in, and the unknown
        // status "weird" falls back to pending.
        QCOMPARE(rows.at(0).orderType, OrderType::assistant);
        QCOMPARE(rows.at(0).status, OrderStatus::pending);
        QCOMPARE(rows.at(0).productName, QStringLiteral("月卡"));
        // Assistant orders show the plain number of days, while the membership rows below name a
        // kind of card.
        QCOMPARE(rows.at(0).details, QStringLiteral("30天"));
        // The card name follows from the days: 299 still reads as monthly, 300 in the next row as
        // yearly, and 24 in the last row is too short for either and gets the general label. This
        // row also shows type "other" being treated as a membership.
        QCOMPARE(rows.at(1).details, QStringLiteral("月卡会员"));
        QCOMPARE(rows.at(2).details, QStringLiteral("年卡会员"));
        QCOMPARE(rows.at(2).price, 29.9);
        QCOMPARE(rows.at(3).id, QStringLiteral("mh2"));
        QCOMPARE(rows.at(3).details, QStringLiteral("年卡会员"));
        // History amounts are in fen too: 19800 / 100 = 198.0 yuan.
        QCOMPARE(rows.at(3).price, 198.0);
        QCOMPARE(rows.at(4).details, QStringLiteral("会员套餐"));
    }

    void historyFilterAndPages() {
        OrderHistoryState state;
        const QDateTime base(QDate(2024, 3, 5), QTime(0, 0));
        // Rows lie 12 hours apart from midnight on, with even numbers as memberships and odd ones
        // as assistants; the counts below depend on both.
        for (int i = 0; i < 23; ++i) {
            OrderItem row;
            row.id = QString::number(i);
            row.orderNo = QStringLiteral("ABC%1").arg(i);
            row.productName = QStringLiteral("辅助%1").arg(i);
            row.createdAt = base.addSecs(3600 * 12 * i);
            row.orderType = i % 2 ? OrderType::assistant : OrderType::membership;
            state.orders << row;
        }
        // 23 rows make two pages of ten and a last one of three. A page number past the end yields
        // an empty list, not an error.
        QCOMPARE(state.totalPages(), 3);
        state.currentPage = 3;
        QCOMPARE(state.paginatedOrders().size(), 3);
        state.currentPage = 4;
        QVERIFY(state.paginatedOrders().isEmpty());

        // The lower-case keyword finds "ABC…" order numbers, so the search ignores case and
        // matches part of a number.
        state.filter.searchKeyword = QStringLiteral("abc1");
        QCOMPARE(state.filteredOrders().size(), 11); // 1, 10–19
        // The filter object is reused, so the keyword has to go before the date range is tested by
        // itself.
        state.filter.searchKeyword.clear();
        state.filter.startDate = base;
        // Row 2 falls exactly 24 hours after the start, right on this end, which makes it the row
        // that tests the boundary.
        state.filter.endDate = base.addDays(1);
        // Start inclusive, end exclusive: rows 0 and 1.
        QCOMPARE(state.filteredOrders().size(), 2);
        // Criteria combine: the date range is still set, and of rows 0 and 1 just the odd one is
        // an assistant order.
        state.filter.orderType = OrderType::assistant;
        QCOMPARE(state.filteredOrders().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCommerceModels)
#include "tst_commerce_models.moc"
