/*
 * Checks the way from catalogue JSON to the ScriptModel. The helpers build JSON objects, fromJson
 * turns them into typed items or throws json::DecodeError, and ScriptModelMapper turns the items
 * into a ScriptModel or a list of price options. The tests follow that path for catalogue pages, a
 * user's own entries and the detail response; toJson is checked by decoding its output again. The
 * tests share no state, as each builds its own objects, so they can run in any order.
 */
#include "catalogue/AssistantDetailResponse.h"
#include "catalogue/AssistantDownloadResponse.h"
#include "catalogue/AssistantListResponse.h"
#include "catalogue/JsonDecode.h"
#include "catalogue/ScriptModelMapper.h"
#include "catalogue/UserAssistantListResponse.h"
#include "core/JsonReaders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace tarnwick;

namespace {

// Text that does not parse gives an empty object rather than an error. A typo in a literal
// therefore shows up later as a missing key, and can make a test that expects DecodeError pass for
// the wrong reason.
QJsonObject parse(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Starts from an item that decodes and lays extra over it. insert replaces a key that is already
// there, so a test can change a base value such as status or add a key the base lacks, such as
// offline_type.
QJsonObject catalogueItem(QJsonObject extra = {}) {
    QJsonObject o = parse(R"({"id":"a1","name":"挂机助手","description":"自动挂机","category":"rpg",
        "version":"1.0.0","status":1,"is_free":false,"created_at":"2025-03-01T08:00:00Z",
        "author":"Kivo","tags":[{"id":"t1","name":"挂机"},{"id":"t2","name":"RPG"}]})");
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

UserAssistantItem myEntry(const char* status, int assistantStatus) {
    QJsonObject o = parse(R"({"id":"e1","assistant":{"id":"a1","name":"挂机助手","version":"1.0.0",
        "version_code":7},"created_at":1700000000,"expires_at":1800000000})");
    o.insert(QStringLiteral("status"), QString::fromLatin1(status));
    // toObject returns a copy, so the changed assistant has to be inserted again below. Setting
    // the status on the copy alone would leave the entry as it was.
    QJsonObject a = o.value(QStringLiteral("assistant")).toObject();
    a.insert(QStringLiteral("status"), assistantStatus);
    o.insert(QStringLiteral("assistant"), a);
    return UserAssistantItem::fromJson(o);
}

} // namespace

class TestCatalogueModel : public QObject {
    Q_OBJECT
private slots:
    // The pricing arrives here as JSON text inside a string, and the entry has no "enabled" key;
    // it counts as enabled.
    void pricingConfigAsTextWithDefaults() {
        const auto item = AssistantItem::fromJson(catalogueItem(
            {{"pricing_config", R"([{"current_price":990,"duration_days":30,"original_price":1990}])"}}));
        const auto options = ScriptModelMapper::priceOptionsFrom(item.pricingConfig);
        QCOMPARE(options.size(), 1);
        QCOMPARE(options[0].days, 30);
        // Prices in the pricing are hundredths: 990 becomes 9.9. The discount is the amount saved,
        // not a percentage: (1990 - 990) / 100 = 10.0.
        QCOMPARE(options[0].price, 9.9);
        QCOMPARE(options[0].discount, std::optional<double>(10.0));
    }

    // Here the pricing is a real array. The first entry costs as much as its original price (500
    // and 500) and the last costs more (2000 against 1500), so neither has a discount. The middle
    // one would save 800 but is disabled, so it is left out and the 90-day option moves up to
    // index 1.
    void pricingConfigRules() {
        const auto item = AssistantItem::fromJson(catalogueItem(
            {{"pricing_config",
              QJsonArray{
                  parse(R"({"current_price":500,"duration_days":7,"original_price":500,"enabled":true})"),
                  parse(R"({"current_price":100,"duration_days":1,"original_price":900,"enabled":false})"),
                  parse(R"({"current_price":2000,"duration_days":90,"original_price":1500})")}}}));
        const auto options = ScriptModelMapper::priceOptionsFrom(item.pricingConfig);
        QCOMPARE(options.size(), 2);
        QCOMPARE(options[0].discount, std::nullopt);
        QCOMPARE(options[1].days, 90);
        QCOMPARE(options[1].discount, std::nullopt);
        // Text that is not JSON gives no pricing rather than a failure.
        QVERIFY(
            AssistantItem::fromJson(catalogueItem({{"pricing_config", "[oops"}})).pricingConfig.isEmpty());
    }

    void catalogueMapping() {
        const auto item =
            AssistantItem::fromJson(catalogueItem({{"updated_at", ""}, {"offline_type", "force"}}));
        // The clock stands at the epoch, so a date taken from it can be told from the item's
        // created_at.
        ManualClock clock(0);
        const ScriptModel s = ScriptModelMapper::convertToScriptModel(item, clock);
        // An empty updated_at falls back to created_at. Text that is no date, tried at the end of
        // this test, does not: it gives the instant 0.
        QCOMPARE(s.updatedAt, QDateTime::fromString(QStringLiteral("2025-03-01T08:00:00Z"), Qt::ISODate));
        QCOMPARE(s.tags, (QStringList{"挂机", "RPG"}));
        QCOMPARE(s.tagIds, (QStringList{"t1", "t2"}));
        QCOMPARE(s.creatorName, QStringLiteral("Kivo"));
        // The two offline flags exclude each other here: "force" sets only isForceOffline,
        // although the item is off the shelf in both cases.
        QVERIFY(s.isForceOffline);
        QVERIFY(!s.isOffline);
        const auto normal = AssistantItem::fromJson(catalogueItem({{"offline_type", "normal"}}));
        QVERIFY(ScriptModelMapper::convertToScriptModel(normal, clock).isOffline);
        const auto garbled = AssistantItem::fromJson(catalogueItem({{"updated_at", "not a date"}}));
        QCOMPARE(ScriptModelMapper::convertToScriptModel(garbled, clock).updatedAt,
                 QDateTime::fromMSecsSinceEpoch(0));
    }

    // Each row spoils one key of an item that otherwise decodes, so a failure can only come from
    // that key. offline_type and price are absent from the base item, which shows that they may be
    // missing but are checked once present.
    void requiredKeysFailDecoding_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("missing id") << "id" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null name") << "name" << QJsonValue();
        QTest::newRow("status as text") << "status" << QJsonValue("1");
        QTest::newRow("unknown offline type") << "offline_type" << QJsonValue("gone");
        // A double holds whole numbers exactly only up to 2^53. 1e308 and 2^62 lie beyond that and
        // must be refused, not rounded or cut to fit an int.
        QTest::newRow("status beyond exact integers") << "status" << QJsonValue(1e308);
        QTest::newRow("price beyond exact integers") << "price" << QJsonValue(qint64(1) << 62);
    }
    void requiredKeysFailDecoding() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject o = catalogueItem();
        if (value.isUndefined())
            o.remove(key);
        else
            o.insert(key, value);
        QVERIFY_THROWS_EXCEPTION(json::DecodeError, AssistantItem::fromJson(o));
    }

    void listCountsMustBeWhole() {
        QJsonObject page{
            {"assistants", QJsonArray{catalogueItem()}}, {"total", 1}, {"page", 1}, {"page_size", 20}};
        // The page holds no page count; it is worked out from total and page_size, rounding up: 1
        // item at 20 a page is 1 page.
        QCOMPARE(AssistantListResponse::fromJson(page).totalPages, 1);
        page.insert(QStringLiteral("total"), 1.5);
        QVERIFY_THROWS_EXCEPTION(json::DecodeError, AssistantListResponse::fromJson(page));
    }

    // The entry's status decides the ScriptStatus, while the assistant's own status decides the
    // offline flags: 1 sets neither, 0 sets isOffline and 4 sets isForceOffline. The two are
    // independent, so a purchased entry stays purchased when its assistant is delisted.
    void myAssistantMapping_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("assistantStatus");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("forceOffline");
        QTest::newRow("favorited") << "favorited" << 1 << int(ScriptStatus::notPurchased) << false << false;
        QTest::newRow("active") << "active" << 1 << int(ScriptStatus::purchased) << false << false;
        QTest::newRow("purchased, delisted")
            << "purchased" << 0 << int(ScriptStatus::purchased) << true << false;
        QTest::newRow("expired, forced") << "expired" << 4 << int(ScriptStatus::expired) << false << true;
    }
    void myAssistantMapping() {
        QFETCH(QString, status);
        QFETCH(int, assistantStatus);
        QFETCH(int, expected);
        QFETCH(bool, offline);
        QFETCH(bool, forceOffline);
        const auto entry = myEntry(status.toLatin1().constData(), assistantStatus);
        // The last argument holds the ids of downloaded assistants. It is matched against the
        // assistant's id a1, not the entry's id e1.
        const ScriptModel s =
            ScriptModelMapper::convertMyAssistant(entry, std::nullopt, {QStringLiteral("a1")});
        QCOMPARE(int(s.status), expected);
        QCOMPARE(s.isOffline, offline);
        QCOMPARE(s.isForceOffline, forceOffline);
        QCOMPARE(s.latestVersionCode, 7);
        QVERIFY(s.isDownloaded);
        QCOMPARE(s.expireAt, std::optional(QDateTime::fromMSecsSinceEpoch(1800000000000LL)));
        // Without a catalogue item the entry still maps, with empty catalogue fields.
        QCOMPARE(s.description, QString());
        QVERIFY(s.tags.isEmpty() && s.priceOptions.isEmpty());
        QCOMPARE(s.price, 0);
        QVERIFY(!s.isFree);
    }

    void myListReadsAssistantsKeyAndRejectsUnknownStatus() {
        QJsonObject entry = parse(R"({"id":"e1","assistant":{"id":"a1","name":"n","version":"1"},
            "status":"active","created_at":1})");
        const auto page = UserAssistantListResponse::fromJson(
            QJsonObject{{"assistants", QJsonArray{entry}}, {"total", 1}, {"page", 1}, {"page_size", 20}});
        QCOMPARE(page.items.size(), 1);
        QCOMPARE(page.totalPages, 1);
        // The page above holds its own copy of the entry, so changing the entry from here on
        // affects only the direct decoding below.
        entry.insert(QStringLiteral("status"), QStringLiteral("borrowed"));
        QVERIFY_THROWS_EXCEPTION(json::DecodeError, UserAssistantItem::fromJson(entry));
        // An expiry in seconds becomes milliseconds: values that would overflow are refused.
        entry.insert(QStringLiteral("status"), QStringLiteral("active"));
        // 2^62 seconds times 1000 does not fit into a signed 64-bit integer. The limit itself must
        // still pass, and its product with 1000 must come out exactly.
        entry.insert(QStringLiteral("expires_at"), qint64(1) << 62);
        QVERIFY_THROWS_EXCEPTION(json::DecodeError, UserAssistantItem::fromJson(entry));
        entry.insert(QStringLiteral("expires_at"), kMaxServerInteger);
        const ScriptModel mapped =
            ScriptModelMapper::convertMyAssistant(UserAssistantItem::fromJson(entry), std::nullopt, {});
        QCOMPARE(mapped.expireAt->toMSecsSinceEpoch(), kMaxServerInteger * 1000);
    }

    // The detail response has no tag list, so the tags are put together from the category, the
    // game name and the features, in that order. A missing game name leaves no empty tag behind: 4
    // tags become 3.
    void detailTags() {
        QJsonObject d = parse(R"({"id":"a1","name":"n","description":"d","category":"rpg","game_name":"南屿",
            "features":["自动","多开"],"current_version":{"id":"v","version":"2.0","size":1,"download_url":"/x",
            "released_at":1},"download_count":1,"rating":4.5,"rating_count":2,"is_free":true,"price":0,
            "duration_options":[{"days":30,"price":9.9}],"created_at":1,"updated_at":1700000000})");
        ScriptModel s = ScriptModelMapper::convertDetailToScriptModel(AssistantDetailResponse::fromJson(d));
        QCOMPARE(s.tags, (QStringList{"rpg", "南屿", "自动", "多开"}));
        QCOMPARE(s.version, QStringLiteral("2.0"));
        QCOMPARE(s.priceOptions.size(), 1);
        QCOMPARE(s.updatedAt.toMSecsSinceEpoch(), 1700000000000LL);
        d.remove(QStringLiteral("game_name"));
        s = ScriptModelMapper::convertDetailToScriptModel(AssistantDetailResponse::fromJson(d));
        QCOMPARE(s.tags.size(), 3);
    }

    void encodersRoundTrip() {
        const auto item = AssistantItem::fromJson(catalogueItem(
            {{"pricing_config", R"([{"current_price":990,"duration_days":30,"original_price":1990}])"},
             {"versions", QJsonArray{parse(R"({"id":"v1","assistant_id":"a1","version":"1","version_code":3,
                 "file_size":10,"created_at":"x","file_md5":"ab"})")}}}));
        // The pricing goes in as text and comes out as an array, so the round trip holds only
        // because fromJson reads both forms into the same value.
        QCOMPARE(AssistantItem::fromJson(item.toJson()), item);
        QVERIFY(item.toJson().value(QStringLiteral("pricing_config")).isArray());
        const auto download = AssistantDownloadResponse::fromJson(
            parse(R"({"download_url":"/d","file_size":5,"file_md5":"AB","version_code":9})"));
        QCOMPARE(AssistantDownloadResponse::fromJson(download.toJson()), download);
        const auto entry = myEntry("expired", 4);
        QCOMPARE(UserAssistantItem::fromJson(entry.toJson()), entry);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestCatalogueModel)
#include "tst_cataloguemodel.moc"
