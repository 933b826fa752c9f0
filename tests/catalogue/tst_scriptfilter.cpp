#include "catalogue/PriceUtils.h"
#include "catalogue/ScriptFilterService.h"

#include <QTest>
#include <algorithm>
#include <ctime>

using namespace tarnwick;

namespace {

const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'750'000'000'000LL);

ScriptModel script(const QString& id, qint64 ageDays = 0) {
    ScriptModel s;
    s.id = id;
    s.name = id;
    s.updatedAt = kNow.addDays(-ageDays);
    return s;
}

QStringList ids(const QList<ScriptModel>& list) {
    QStringList out;
    for (const auto& s : list)
        out << s.id;
    return out;
}

} // namespace

class TestScriptFilter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A zone with daylight-saving changes, so that local times meet days with two offsets.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void keywordIgnoresCase_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<bool>("hit");
        QTest::newRow("ascii capitals") << "Kivo Studio"
                                        << "kivo s" << true;
        QTest::newRow("keyword capitals") << "kivo studio"
                                          << "STUDIO" << true;
        QTest::newRow("chinese") << "南屿·每日委托助手"
                                 << "委托" << true;
        QTest::newRow("chinese with capitals") << "南屿·Daily委托"
                                               << "daily委" << true;
        QTest::newRow("full-width capitals") << "ＫＩＶＯ工作室"
                                             << "ｋｉｖｏ" << true;
        QTest::newRow("greek") << "ΑΘΗΝΑ"
                               << "αθ" << true;
        QTest::newRow("accented") << "ÉCOLE"
                                  << "école" << true;
        QTest::newRow("no match") << "南屿·每日委托助手"
                                  << "副本" << false;
    }
    void keywordIgnoresCase() {
        QFETCH(QString, field);
        QFETCH(QString, keyword);
        QFETCH(bool, hit);
        // The same text in each searched field, and once in none (tag ids are not searched).
        ScriptModel byName = script(QStringLiteral("name"));
        byName.name = field;
        ScriptModel byDescription = script(QStringLiteral("description"));
        byDescription.description = field;
        ScriptModel byCreator = script(QStringLiteral("creator"));
        byCreator.creatorName = field;
        ScriptModel byTag = script(QStringLiteral("tag"));
        byTag.tags = {QStringLiteral("其他"), field};
        ScriptModel none = script(QStringLiteral("none"));
        none.tagIds = {field};
        const QStringList expected =
            hit ? QStringList{"name", "description", "creator", "tag"} : QStringList{};
        QCOMPARE(
            ids(ScriptFilterService().filter({byName, byDescription, byCreator, byTag, none}, {keyword})),
            expected);
    }

    void keywordStaysWithinOneEntryAndField() {
        ScriptModel first = script(QStringLiteral("first"));
        first.name = QStringLiteral("xa");
        first.tags = {QStringLiteral("b")};
        ScriptModel second = script(QStringLiteral("second"));
        second.name = QStringLiteral("by");
        const ScriptFilterService service;
        const QList<ScriptModel> list{first, second};
        QCOMPARE(ids(service.filter(list, {QStringLiteral("ab")})), QStringList{});
        QCOMPARE(ids(service.filter(list, {QStringLiteral("b")})), (QStringList{"first", "second"}));
        QCOMPARE(ids(service.filter(list, {QStringLiteral("xa")})), QStringList{"first"});
        // The next list, on the same service, is searched in its own text only.
        ScriptModel third = script(QStringLiteral("third"));
        third.name = QStringLiteral("yb");
        QCOMPARE(ids(service.filter({third, first}, {QStringLiteral("b")})), (QStringList{"third", "first"}));
        QCOMPARE(ids(service.filter({third}, {QStringLiteral("xa")})), QStringList{});
        QCOMPARE(ids(service.filter({third}, {QStringLiteral("yb")})), QStringList{"third"});
    }

    void datesSortAsInstants_data() {
        QTest::addColumn<QList<QDateTime>>("dates");
        const auto local = [](int y, int m, int d, int h, int min) {
            return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
        };
        const auto utc = [](int y, int m, int d, int h, int min) {
            return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
        };
        // Berlin moves to summer time on 30 March 2025 at 02:00 and back on 26 October at 03:00.
        QTest::newRow("local times around both changes") << QList<QDateTime>{
            local(2025, 3, 30, 3, 30), local(2025, 3, 30, 1, 30),   local(2025, 3, 29, 23, 0),
            local(2025, 3, 31, 0, 0),  local(2025, 10, 26, 2, 30),  local(2025, 10, 26, 1, 0),
            local(2025, 10, 26, 4, 0), local(2025, 10, 25, 23, 59), local(2025, 7, 1, 12, 0),
            local(2025, 1, 1, 0, 0)};
        QTest::newRow("local and utc interleaved") << QList<QDateTime>{local(2025, 7, 1, 12, 0),
                                                                       utc(2025, 7, 1, 10, 30),
                                                                       utc(2025, 7, 1, 9, 59),
                                                                       local(2025, 1, 1, 0, 30),
                                                                       utc(2024, 12, 31, 23, 0),
                                                                       local(2025, 1, 1, 1, 0),
                                                                       QDateTime(),
                                                                       utc(2025, 7, 1, 10, 0)};
        QList<QDateTime> spread;
        for (int day = 0; day < 400; day += 7)
            spread << local(2025, 1, 1, (day * 5) % 24, day % 60).addDays(day);
        std::reverse(spread.begin(), spread.end());
        QTest::newRow("local times over a year") << spread;
    }
    void datesSortAsInstants() {
        QFETCH(QList<QDateTime>, dates);
        QList<ScriptModel> list;
        for (int i = 0; i < dates.size(); ++i) {
            ScriptModel s = script(QString::number(i));
            s.updatedAt = dates.at(i);
            s.expireAt = dates.at(i);
            list << s;
        }
        // The order QDateTime's own comparison gives.
        QList<ScriptModel> expected = list;
        std::stable_sort(expected.begin(), expected.end(), [](const ScriptModel& a, const ScriptModel& b) {
            return a.updatedAt < b.updatedAt;
        });
        const ScriptFilterService service;
        QCOMPARE(ids(service.sort(
                     list, {QString(), std::nullopt, QStringLiteral("newest"), QStringLiteral("asc")})),
                 ids(expected));
        // Validity orders by the end of the purchase the same way (an invalid one counts as none).
        QList<ScriptModel> byEnd = list;
        for (ScriptModel& s : byEnd)
            if (!s.expireAt->isValid())
                s.expireAt.reset();
        std::stable_sort(expected.begin(), expected.end(), [](const ScriptModel& a, const ScriptModel& b) {
            return a.updatedAt.isValid() && (!b.updatedAt.isValid() || a.updatedAt < b.updatedAt);
        });
        QCOMPARE(ids(service.sort(
                     byEnd, {QString(), std::nullopt, QStringLiteral("validity"), QStringLiteral("asc")})),
                 ids(expected));
    }

    void keywordMatchesNamesNotTagIds() {
        ScriptModel byCreator = script(QStringLiteral("a"));
        byCreator.creatorName = QStringLiteral("kivo studio");
        ScriptModel byTagName = script(QStringLiteral("b"));
        byTagName.tags = {QStringLiteral("Farming")};
        ScriptModel byTagIdOnly = script(QStringLiteral("c"));
        byTagIdOnly.tagIds = {QStringLiteral("kivo")};
        const ScriptFilterService service;
        QCOMPARE(ids(service.filter({byCreator, byTagName, byTagIdOnly}, {QStringLiteral("KIVO")})),
                 QStringList{"a"});
        QCOMPARE(ids(service.filter({byCreator, byTagName, byTagIdOnly}, {QStringLiteral("farm")})),
                 QStringList{"b"});
    }

    void tagAndKeywordTogether() {
        ScriptModel both = script(QStringLiteral("hit"));
        both.tagIds = {QStringLiteral("t1")};
        ScriptModel tagOnly = script(QStringLiteral("other"));
        tagOnly.tagIds = {QStringLiteral("t1")};
        ScriptModel keywordOnly = script(QStringLiteral("hit2"));
        const ScriptFilterService service;
        ScriptFilterConfig config{QStringLiteral("hit"), QStringLiteral("t1")};
        QCOMPARE(ids(service.apply({both, tagOnly, keywordOnly}, config)), QStringList{"hit"});
        config.tagId = QString();
        QCOMPARE(ids(service.apply({both, tagOnly, keywordOnly}, config)), (QStringList{"hit", "hit2"}));
    }

    void sortOrders_data() {
        QTest::addColumn<QString>("sortBy");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("expected");
        // Server order: mid, old, new.
        QTest::newRow("rating asc keeps order") << "rating"
                                                << "asc" << QStringList{"mid", "old", "new"};
        QTest::newRow("rating desc keeps order") << "rating"
                                                 << "desc" << QStringList{"mid", "old", "new"};
        QTest::newRow("unknown key") << "popularity"
                                     << "asc" << QStringList{"mid", "old", "new"};
        QTest::newRow("newest desc") << "newest"
                                     << "desc" << QStringList{"new", "mid", "old"};
        QTest::newRow("downloads like newest") << "downloads"
                                               << "desc" << QStringList{"new", "mid", "old"};
        QTest::newRow("updated_at asc") << "updated_at"
                                        << "asc" << QStringList{"old", "mid", "new"};
        QTest::newRow("name asc") << "name"
                                  << "asc" << QStringList{"mid", "new", "old"};
    }
    void sortOrders() {
        QFETCH(QString, sortBy);
        QFETCH(QString, order);
        QFETCH(QStringList, expected);
        const QList<ScriptModel> list{script(QStringLiteral("mid"), 5), script(QStringLiteral("old"), 30),
                                      script(QStringLiteral("new"), 1)};
        QCOMPARE(ids(ScriptFilterService().sort(list, {QString(), std::nullopt, sortBy, order})), expected);
    }

    void validityPutsUnlimitedLast() {
        ManualClock clock(kNow.toMSecsSinceEpoch());
        ScriptModel tomorrow = script(QStringLiteral("tomorrow"));
        tomorrow.expireAt = kNow.addDays(1);
        ScriptModel nextYear = script(QStringLiteral("nextYear"));
        nextYear.expireAt = kNow.addDays(365);
        ScriptModel unlimited = script(QStringLiteral("unlimited"));
        const ScriptFilterService service(&clock);
        const QList<ScriptModel> list{unlimited, nextYear, tomorrow};
        QCOMPARE(ids(service.sort(
                     list, {QString(), std::nullopt, QStringLiteral("validity"), QStringLiteral("asc")})),
                 (QStringList{"tomorrow", "nextYear", "unlimited"}));
        QCOMPARE(ids(service.sort(
                     list, {QString(), std::nullopt, QStringLiteral("validity"), QStringLiteral("desc")})),
                 (QStringList{"unlimited", "nextYear", "tomorrow"}));
    }

    void priceUsesLowestOption() {
        ScriptModel base = script(QStringLiteral("base"));
        base.price = 1990;
        ScriptModel options = script(QStringLiteral("options"));
        options.priceOptions = {{30, 29.9, {}}, {7, 9.9, {}}};
        QCOMPARE(PriceUtils::getLowestPrice(options), 9.9);
        QCOMPARE(PriceUtils::getLowestPrice(base), 19.9);
        QCOMPARE(
            ids(ScriptFilterService().sort(
                {base, options}, {QString(), std::nullopt, QStringLiteral("price"), QStringLiteral("asc")})),
            (QStringList{"options", "base"}));
        ScriptModel free = script(QStringLiteral("free"));
        QCOMPARE(PriceUtils::getLowestPrice(free), 0.0);
    }

    void formatPrice_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("small") << 9.9 << "9.90";
        QTest::newRow("whole") << 12.5 << "12.50";
        QTest::newRow("ten thousand") << 12345.6 << "1.2万";
        QTest::newRow("large") << 25000.0 << "2.5万";
    }
    void formatPrice() {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(PriceUtils::formatPrice(amount), text);
    }
};

QTEST_GUILESS_MAIN(TestScriptFilter)
#include "tst_scriptfilter.moc"
