/*
 * Binds hand-made models to the two card widgets and reads back their texts, bar values and button
 * states. Slots ending in _data fill a table, and QtTest runs the slot of the same name once per
 * row. Each run builds its own card, so nothing carries over between rows. Where a run binds the
 * same card again, it checks that the new state replaces what the earlier one left on the card.
 */
#include "control/AssistantControlStatus.h"
#include "ui/pages/myassistants/MyAssistCard.h"
#include "ui/pages/myassistants/UpdateProgressIndicator.h"
#include "ui/pages/store/CardParts.h"
#include "ui/pages/store/ToolCard.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;

// Card texts that need no server.
class TestCatalogueCards : public QObject {
    Q_OBJECT
private slots:
    void storeCardTexts_data() {
        // The types here must match what the rows stream in, in the same order, or QtTest stops at
        // the row. That is why the prices are written as 0LL and not 0.
        QTest::addColumn<bool>("isFree");
        QTest::addColumn<bool>("forceOffline");
        QTest::addColumn<qint64>("basePrice");
        QTest::addColumn<QList<double>>("options");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("badge");
        QTest::newRow("free and forced offline") << true << true << 0LL << QList<double>{} << "免费"
                                                 << "🚫 强制下架";
        // Neither free nor priced: the label invites to the details instead of showing a price of
        // zero.
        QTest::newRow("paid without a price") << false << false << 0LL << QList<double>{} << "查看详情"
                                              << "";
        // From 10000 up the price is given in units of 万 with one decimal: 12345.6 / 10000 =
        // 1.23456, shown as 1.2.
        QTest::newRow("ten thousands") << false << false << 0LL << QList<double>{12345.6, 20000.0} << "¥1.2万"
                                       << "";
        // Once options exist the base price of 1990 plays no part; 9.9 is padded to two decimals.
        QTest::newRow("options before base")
            << false << false << 1990LL << QList<double>{9.9, 29.9} << "¥9.90"
            << "";
    }
    void storeCardTexts() {
        QFETCH(bool, isFree);
        QFETCH(bool, forceOffline);
        QFETCH(qint64, basePrice);
        QFETCH(QList<double>, options);
        QFETCH(QString, price);
        QFETCH(QString, badge);
        ScriptModel s;
        s.id = QStringLiteral("a");
        s.name = QStringLiteral("示例");
        s.isFree = isFree;
        s.isForceOffline = forceOffline;
        s.isOffline = forceOffline;
        s.price = basePrice;
        // The table gives just the prices; the other two fields are the same for each option.
        for (double p : options)
            s.priceOptions.append({7, p, std::nullopt});
        ToolCard card;
        card.bind(s, false);
        QCOMPARE(card.priceLabel()->text(), price);
        QCOMPARE(card.badge()->text(), badge);
    }

    void myCardShowsDownloadProgressSpeedAndTimeLeft() {
        ScriptModel s;
        s.id = QStringLiteral("a");
        s.name = QStringLiteral("示例");
        s.isDownloaded = true;
        MyAssistCard card;
        UpdatingStatus updating;
        // The percentage is cut, not rounded: 42.7 becomes 42. The bar counts in thousandths, so
        // the same value sets it to 427.
        updating.progress = 0.427;
        // 1536 * 1024 bytes are 1.5 times 1024 * 1024, hence the 1.5 MB/s below.
        updating.speedBytesPerSec = 1536 * 1024;
        updating.remainingSeconds = 12;
        card.bind(s, AssistantControlStatus(updating), false, false);
        QCOMPARE(card.body(), MyAssistCard::Body::Updating);
        QCOMPARE(card.statusText(), QStringLiteral("正在更新 42%"));
        QCOMPARE(card.progress()->detail(), QStringLiteral("1.5 MB/s · 剩余 12秒"));
        QCOMPARE(card.progress()->bar()->value(), 427);
        QCOMPARE(card.startButton()->text(), QStringLiteral("🔄 更新中,请稍候..."));
        QVERIFY(!card.startButton()->isEnabled());
        QVERIFY(!card.deleteButton()->isEnabled());

        // Nothing is known about the download now. The text drops its number, and a maximum of 0
        // turns a QProgressBar into a busy indicator.
        updating.progress.reset();
        updating.speedBytesPerSec.reset();
        updating.remainingSeconds.reset();
        card.bind(s, AssistantControlStatus(updating), false, false);
        QCOMPARE(card.statusText(), QStringLiteral("正在更新..."));
        QCOMPARE(card.progress()->bar()->maximum(), 0);

        // Progress is still unset here, so the 100% comes from the phase alone.
        updating.phase = UpdatePhase::installing;
        card.bind(s, AssistantControlStatus(updating), false, false);
        QCOMPARE(card.statusText(), QStringLiteral("正在安装... 100%"));
        QCOMPARE(card.progress()->detail(), QStringLiteral("请勿关闭应用"));
    }

    void myCardStatusesAndLocks_data() {
        // Index into the statuses array of the test body; the numbers must follow the order there.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("startEnabled");
        QTest::newRow("starting") << 1 << "启动中..."
                                  << "启动中" << false;
        // While running, the button keeps its idle label and is merely disabled.
        QTest::newRow("running") << 2 << "运行中"
                                 << "启动" << false;
        QTest::newRow("stopping") << 3 << "停止中..."
                                  << "停止中..." << false;
        QTest::newRow("idle") << 0 << "有效期:永久有效"
                              << "启动" << true;
    }
    void myCardStatusesAndLocks() {
        QFETCH(int, kind);
        QFETCH(QString, status);
        QFETCH(QString, start);
        QFETCH(bool, startEnabled);
        const QDateTime now = QDateTime::currentDateTime();
        const AssistantControlStatus statuses[] = {IdleStatus{}, StartingStatus{now},
                                                   RunningStatus{1, now, {}, {}}, StoppingStatus{now}};
        ScriptModel s;
        s.id = QStringLiteral("a");
        s.name = QStringLiteral("示例");
        s.isDownloaded = true;
        MyAssistCard card;
        card.bind(s, statuses[kind], false, false);
        QCOMPARE(card.statusText(), status);
        QCOMPARE(card.startButton()->text(), start);
        QCOMPARE(card.startButton()->isEnabled(), startEnabled);
        // The same status with both flags set. The idle row matters most here: its start button
        // was enabled a moment ago and must now be locked.
        card.bind(s, statuses[kind], true, true);
        QVERIFY(!card.startButton()->isEnabled());
        QVERIFY(!card.deleteButton()->isEnabled());
    }

    void myCardOffersBuyingInEveryState_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<int>("daysLeft");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("offer");
        // Four states, two package states and two expiry cases make 16 rows; the delisted one
        // below is the 17th.
        for (int kind = 0; kind < 4; ++kind)
            for (const bool downloaded : {true, false}) {
                const QByteArray row =
                    QByteArray::number(kind) + (downloaded ? " downloaded" : " not downloaded");
                QTest::newRow((row + ", days left").constData())
                    << kind << downloaded << 10 << false << "续费";
                QTest::newRow((row + ", ran out").constData()) << kind << downloaded << -1 << false << "购买";
            }
        // Differs from the first row just in being offline, which is enough to withdraw the offer
        // despite the 10 days left.
        QTest::newRow("delisted") << 0 << true << 10 << true << "";
    }
    void myCardOffersBuyingInEveryState() {
        QFETCH(int, kind);
        QFETCH(bool, downloaded);
        QFETCH(int, daysLeft);
        QFETCH(bool, offline);
        QFETCH(QString, offer);
        const QDateTime now = QDateTime::currentDateTime();
        const AssistantControlStatus statuses[] = {IdleStatus{}, StartingStatus{now},
                                                   RunningStatus{1, now, {}, {}}, StoppingStatus{now}};
        ScriptModel s;
        s.id = QStringLiteral("a");
        s.name = QStringLiteral("示例");
        s.isDownloaded = downloaded;
        s.status = ScriptStatus::purchased;
        // A daysLeft of -1 gives yesterday, a whole day away from the moment of expiry, so the run
        // time of the test cannot tip the result.
        s.expireAt = now.addDays(daysLeft);
        s.isOffline = offline;
        s.priceOptions.append({30, 19.9, std::nullopt});
        MyAssistCard card;
        card.bind(s, statuses[kind], false, false);
        // isHidden() works before the card is shown, whereas isVisible() would be false for any
        // child of an unshown card.
        QCOMPARE(card.purchaseButton()->isHidden(), offer.isEmpty());
        if (offer.isEmpty())
            return;
        QCOMPARE(card.purchaseButton()->text(), offer);
        QSignalSpy asked(&card, &MyAssistCard::purchaseRequested);
        // Shown before the click so that the button is laid out and can receive it.
        card.show();
        QTest::mouseClick(card.purchaseButton(), Qt::LeftButton);
        QCOMPARE(asked.size(), 1);
    }
};

QTEST_MAIN(TestCatalogueCards)
#include "tst_catalogue_cards.moc"
