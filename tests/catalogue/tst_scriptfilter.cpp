/*
 * Checks searching, sorting and price handling of script lists. Most tests build a few entries
 * with script(), pass them to ScriptFilterService and compare the resulting ids, since order and
 * membership are what matters. For wider cover, mixedCatalogue() supplies a list full of ties and
 * mixed scripts, and plainApply() works out the expected answer in the simplest way. The service
 * is run both fresh and after other passes, because what it keeps between calls must not change a
 * result. initTestCase sets the time zone first, and the tests that build local times rely on it.
 */
#include "catalogue/PriceUtils.h"
#include "catalogue/ScriptFilterService.h"

#include <QTest>
#include <algorithm>
#include <ctime>
#include <functional>

using namespace tarnwick;

namespace {

// A fixed instant in milliseconds, so that ages and expiry dates do not depend on when the tests
// run.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'750'000'000'000LL);

// The name is the id as well, so a keyword can hit an entry through its id unless the test sets
// another name. A larger ageDays means an older entry; price, tags and expiry keep their defaults.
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

// A list mixing what catalogue texts hold (Chinese, ASCII in both cases, full-width, Greek, accented
// letters) with repeated dates, prices and names, so that sorts meet ties.
QList<ScriptModel> mixedCatalogue() {
    const QStringList names{QStringLiteral("南屿·每日委托助手"),  QStringLiteral("Kivo 副本连刷"),
                            QStringLiteral("ＫＩＶＯ工作室专用"), QStringLiteral("ΑΘΗΝΑ 采集"),
                            QStringLiteral("ÉCOLE 活动速刷"),     QStringLiteral("副本助手 Pro")};
    const QStringList descriptions{QStringLiteral("自动完成副本，支持定时运行。"),
                                   QStringLiteral("Daily Farming"), QStringLiteral("无垠方庭的材料采集"),
                                   QStringLiteral("école du soir")};
    const QStringList creators{QStringLiteral("Kivo Studio"), QStringLiteral("北辰科技"),
                               QStringLiteral("夜航船")};
    const QStringList tags{QStringLiteral("日常任务"), QStringLiteral("Auto Battle"),
                           QStringLiteral("副本助手")};
    // The zone is applied when the value is built, so this must run after initTestCase has set it.
    // 12:30 on 1 July in Berlin is 10:30 UTC, which makes that date equal to the UTC one in the
    // list although their clock readings differ.
    const auto local = [](int month, int day, int hour) {
        return QDateTime(QDate(2025, month, day), QTime(hour, 30), Qt::LocalTime);
    };
    // Berlin changes to summer time on 30 March and back on 26 October.
    const QList<QDateTime> dates{local(3, 30, 3),
                                 local(3, 30, 1),
                                 local(10, 26, 2),
                                 local(10, 26, 1),
                                 local(7, 1, 12),
                                 QDateTime(),
                                 QDateTime(QDate(2025, 7, 1), QTime(10, 30), Qt::UTC),
                                 local(1, 1, 0)};
    QList<ScriptModel> out;
    // The fields step at different speeds (i, i / 2, i / 3, i / 5), so that names, descriptions,
    // creators and tags meet in many combinations instead of repeating as fixed sets. For i = 0
    // both tags are the same one, which also covers an entry with a repeated tag.
    for (int i = 0; i < 120; ++i) {
        ScriptModel s = script(QStringLiteral("s%1").arg(i));
        s.name = names[i % names.size()];
        s.description = descriptions[(i / 2) % descriptions.size()];
        s.creatorName = creators[(i / 3) % creators.size()];
        s.tags = {tags[i % tags.size()], tags[(i / 5) % tags.size()]};
        s.tagIds = {QStringLiteral("t%1").arg(i % tags.size()),
                    QStringLiteral("t%1").arg((i / 5) % tags.size())};
        // 7 and 8 share no factor, so any eight entries in a row take all eight dates, one of them
        // invalid. Over 120 entries each date occurs 15 times, which gives the sort its ties.
        s.updatedAt = dates[(i * 7) % dates.size()];
        // Runs through 0, 300, 100, 400, 200 and starts again, so neighbours are out of order and
        // each price comes back every five entries.
        s.price = 100 * ((i * 13) % 5);
        if (i % 4 == 0)
            s.priceOptions = {{30, double((i * 3) % 4), std::nullopt}};
        out << s;
    }
    return out;
}

// The plain way: every field lower-cased on each pass, the entries sorted by comparing them.
QStringList plainApply(const QList<ScriptModel>& scripts, const ScriptFilterConfig& config) {
    const QString keyword = config.keyword.toLower();
    QList<ScriptModel> out;
    for (const ScriptModel& s : scripts) {
        // An empty tag id means the same as none: no entry is dropped. Otherwise the id must match
        // exactly, with no case folding.
        if (config.tagId && !config.tagId->isEmpty() && !s.tagIds.contains(*config.tagId))
            continue;
        const bool hit = s.name.toLower().contains(keyword) || s.description.toLower().contains(keyword) ||
                         s.creatorName.toLower().contains(keyword) ||
                         std::any_of(s.tags.cbegin(), s.tags.cend(),
                                     [&](const QString& t) { return t.toLower().contains(keyword); });
        if (keyword.isEmpty() || hit)
            out << s;
    }
    // Stays unset for a missing or unknown sort key, in which case neither sort below runs and the
    // entries keep the order of the list.
    std::function<bool(const ScriptModel&, const ScriptModel&)> less;
    if (config.sortBy == QStringLiteral("newest"))
        less = [](const ScriptModel& a, const ScriptModel& b) { return a.updatedAt < b.updatedAt; };
    else if (config.sortBy == QStringLiteral("price"))
        less = [](const ScriptModel& a, const ScriptModel& b) {
            return PriceUtils::getLowestPrice(a) < PriceUtils::getLowestPrice(b);
        };
    else if (config.sortBy == QStringLiteral("name"))
        less = [](const ScriptModel& a, const ScriptModel& b) { return a.name < b.name; };
    // Descending swaps the arguments instead of reversing the sorted list. With a stable sort,
    // entries that tie keep their list order in both directions: equal prices at positions 3 and 8
    // come out as 3, 8 either way, where a reversal would give 8, 3. Any order other than "asc"
    // counts as descending.
    if (less && config.sortOrder == QLatin1String("asc"))
        std::stable_sort(out.begin(), out.end(), less);
    else if (less)
        std::stable_sort(out.begin(), out.end(),
                         [&](const ScriptModel& a, const ScriptModel& b) { return less(b, a); });
    return ids(out);
}

} // namespace

class TestScriptFilter : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this once before the first test and its data function, so the local times built
    // there already use this zone.
    void initTestCase() {
        // A zone with daylight-saving changes, so that local times meet days with two offsets.
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library read the changed TZ variable.
        tzset();
    }

    // The rows put capitals in the field, in the keyword or in both kinds of text, so folding only
    // one side would fail. Full-width letters are folded to full-width small letters; the row does
    // not ask for a match with plain ASCII ones.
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
        // The text is the second tag, so a search that looked only at the first one would miss it.
        byTag.tags = {QStringLiteral("其他"), field};
        ScriptModel none = script(QStringLiteral("none"));
        none.tagIds = {field};
        const QStringList expected =
            hit ? QStringList{"name", "description", "creator", "tag"} : QStringList{};
        QCOMPARE(
            ids(ScriptFilterService().filter({byName, byDescription, byCreator, byTag, none}, {keyword})),
            expected);
    }

    // An empty tagId or sortBy column stands for an option that is not set. The rows are chosen
    // from the texts in mixedCatalogue(): "kivo s" needs the space in "Kivo Studio", and "o 副"
    // crosses from ASCII to Chinese within one name.
    void sameResultAsThePlainFilter_data() {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("tagId");
        QTest::addColumn<QString>("sortBy");
        QTest::addColumn<QString>("order");
        QTest::newRow("everything, newest first") << ""
                                                  << ""
                                                  << "newest"
                                                  << "desc";
        QTest::newRow("chinese keyword, oldest first") << "副本"
                                                       << ""
                                                       << "newest"
                                                       << "asc";
        QTest::newRow("one chinese character") << "副"
                                               << ""
                                               << "newest"
                                               << "desc";
        QTest::newRow("capitals, by price") << "KIVO"
                                            << ""
                                            << "price"
                                            << "desc";
        QTest::newRow("lower case across a space") << "kivo s"
                                                   << ""
                                                   << "price"
                                                   << "asc";
        QTest::newRow("full-width") << "ｋｉｖｏ"
                                    << ""
                                    << "name"
                                    << "asc";
        QTest::newRow("greek") << "αθη"
                               << ""
                               << "name"
                               << "desc";
        QTest::newRow("accented") << "ÉCOLE"
                                  << ""
                                  << "newest"
                                  << "asc";
        QTest::newRow("mixed chinese and ascii") << "o 副"
                                                 << ""
                                                 << "newest"
                                                 << "desc";
        QTest::newRow("tag only, cheapest first") << ""
                                                  << "t1"
                                                  << "price"
                                                  << "asc";
        QTest::newRow("tag and keyword, unsorted") << "daily"
                                                   << "t2"
                                                   << ""
                                                   << "desc";
        // Some names end in 刷 and some descriptions begin with 自, so this keyword would match only
        // if fields were searched as one joined text. No entry may be found.
        QTest::newRow("keyword across two fields") << "刷自"
                                                   << ""
                                                   << ""
                                                   << "asc";
        QTest::newRow("nothing matches") << "战斗"
                                         << ""
                                         << "newest"
                                         << "desc";
        // The list uses the tag ids t0 to t2 only, so the result is empty even though the keyword
        // lets everything through.
        QTest::newRow("unknown tag") << ""
                                     << "t9"
                                     << "price"
                                     << "desc";
    }
    void sameResultAsThePlainFilter() {
        QFETCH(QString, keyword);
        QFETCH(QString, tagId);
        QFETCH(QString, sortBy);
        QFETCH(QString, order);
        const ScriptFilterConfig config{keyword, tagId.isEmpty() ? std::nullopt : std::optional(tagId),
                                        sortBy.isEmpty() ? std::nullopt : std::optional(sortBy), order};
        const QList<ScriptModel> list = mixedCatalogue();
        const QStringList expected = plainApply(list, config);
        // On a service that sees the list for the first time, and on one that kept what earlier passes
        // over the list needed.
        QCOMPARE(ids(ScriptFilterService().apply(list, config)), expected);
        const ScriptFilterService used;
        // These passes use other keywords, tags and sort keys over the same list, so that anything
        // the service keeps from them is there when the real query comes. A leftover keyword, tag
        // or order would then show as a difference from the expected ids.
        for (const ScriptFilterConfig& before :
             {ScriptFilterConfig{QStringLiteral("k"), QStringLiteral("t1"), QStringLiteral("price"),
                                 QStringLiteral("asc")},
              ScriptFilterConfig{QStringLiteral("副本"), std::nullopt, QStringLiteral("name"),
                                 QStringLiteral("desc")},
              ScriptFilterConfig{QString(), QStringLiteral("t2"), QStringLiteral("newest"),
                                 QStringLiteral("asc")}})
            used.apply(list, before);
        // select gives access by position instead of a list of copies to compare, so the ids are
        // collected one by one. It must agree with apply in both content and order.
        const ScriptSelection selection = used.select(list, config);
        QStringList selected;
        for (qsizetype i = 0; i < selection.size(); ++i)
            selected << selection.at(i).id;
        QCOMPARE(selected, expected);
        QCOMPARE(selection.isEmpty(), expected.isEmpty());
    }

    // Guards against matches across a boundary in text that is searched together. The first entry
    // has the name "xa" and the tag "b", with nothing in the fields between, so running them
    // together would give "xab" and a false hit for "ab". "b" alone must find the first entry by
    // its tag and the second by its name.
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
        // "xa" was in the list searched just before but is not in this one, so a hit would mean
        // that old text was still being used.
        QCOMPARE(ids(service.filter({third}, {QStringLiteral("xa")})), QStringList{});
        QCOMPARE(ids(service.filter({third}, {QStringLiteral("yb")})), QStringList{"third"});
    }

    // Sorting by the clock reading goes wrong where the offset changes. On the spring day 01:30 is
    // 00:30 UTC and 03:30 is 01:30 UTC, one hour apart and not two. In autumn 02:30 occurs twice.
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
        // 12:00 local time in July is 10:00 UTC: it ties with the last entry and comes before
        // 10:30 UTC, though its reading is later. In January the offset is one hour, so 00:30
        // local time falls between 23:00 UTC of the evening before and 01:00 local time.
        QTest::newRow("local and utc interleaved") << QList<QDateTime>{local(2025, 7, 1, 12, 0),
                                                                       utc(2025, 7, 1, 10, 30),
                                                                       utc(2025, 7, 1, 9, 59),
                                                                       local(2025, 1, 1, 0, 30),
                                                                       utc(2024, 12, 31, 23, 0),
                                                                       local(2025, 1, 1, 1, 0),
                                                                       QDateTime(),
                                                                       utc(2025, 7, 1, 10, 0)};
        QList<QDateTime> spread;
        // One entry a week, with the hour and minute changing each time: day 7 is at 35 % 24 = 11
        // hours and 7 minutes. As the list is then reversed, an ascending sort has to turn all of
        // it round.
        for (int day = 0; day < 400; day += 7)
            spread << local(2025, 1, 1, (day * 5) % 24, day % 60).addDays(day);
        std::reverse(spread.begin(), spread.end());
        QTest::newRow("local times over a year") << spread;
    }
    // The ids are the positions in the input, so the comparison also shows whether equal dates
    // kept their order. Both date fields get the same value, which lets one expected list serve
    // the two sort keys.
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
        // QDateTime counts an invalid date as earlier than any valid one, so it comes first in
        // this ascending order.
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
        // For validity the invalid date belongs at the end, as no end means unlimited. The
        // comparison can use updatedAt because it equals the original expireAt. Sorting the
        // already sorted list again is fine: equal dates still stand in input order, and only the
        // invalid one moves from front to back.
        std::stable_sort(expected.begin(), expected.end(), [](const ScriptModel& a, const ScriptModel& b) {
            return a.updatedAt.isValid() && (!b.updatedAt.isValid() || a.updatedAt < b.updatedAt);
        });
        QCOMPARE(ids(service.sort(
                     byEnd, {QString(), std::nullopt, QStringLiteral("validity"), QStringLiteral("asc")})),
                 ids(expected));
    }

    // The third entry carries the keyword only as a tag id, which the user does not search by, so
    // it must not turn up for "KIVO". The names a, b and c contain neither keyword.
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

    // An entry must pass both conditions: "other" has the tag but not the keyword, "hit2" the
    // keyword but not the tag. Setting the tag to an empty string, rather than to no value, must
    // switch the tag condition off and let "hit2" in.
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

    // "rating" and unknown keys leave the list alone in either direction; they do not reverse it
    // for "desc". "downloads" and "updated_at" order by date as "newest" does. For all date keys
    // "asc" means oldest first.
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
        // The ages of 5, 30 and 1 days are neither rising nor falling, so an untouched list
        // differs from both date orders. It differs from the name order mid, new, old too.
        const QList<ScriptModel> list{script(QStringLiteral("mid"), 5), script(QStringLiteral("old"), 30),
                                      script(QStringLiteral("new"), 1)};
        QCOMPARE(ids(ScriptFilterService().sort(list, {QString(), std::nullopt, sortBy, order})), expected);
    }

    // A missing expireAt means the script does not run out, and it sorts as the latest end of all.
    // It is therefore last in ascending order and first in descending order, not last in both.
    void validityPutsUnlimitedLast() {
        ManualClock clock(kNow.toMSecsSinceEpoch());
        ScriptModel tomorrow = script(QStringLiteral("tomorrow"));
        tomorrow.expireAt = kNow.addDays(1);
        ScriptModel nextYear = script(QStringLiteral("nextYear"));
        nextYear.expireAt = kNow.addDays(365);
        ScriptModel unlimited = script(QStringLiteral("unlimited"));
        // The service is given the address of the clock, so the clock is declared first and
        // outlives it.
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
        // The cheaper option is the second one, so taking the first would give 29.9. Option prices
        // are in whole units, while the script's own price is in hundredths: 1990 is 19.9. Both
        // must be brought to one unit before they are compared.
        options.priceOptions = {{30, 29.9, {}}, {7, 9.9, {}}};
        QCOMPARE(PriceUtils::getLowestPrice(options), 9.9);
        QCOMPARE(PriceUtils::getLowestPrice(base), 19.9);
        QCOMPARE(
            ids(ScriptFilterService().sort(
                {base, options}, {QString(), std::nullopt, QStringLiteral("price"), QStringLiteral("asc")})),
            (QStringList{"options", "base"}));
        // With no options and the price left at its default, the lowest price is 0 rather than an
        // error.
        ScriptModel free = script(QStringLiteral("free"));
        QCOMPARE(PriceUtils::getLowestPrice(free), 0.0);
    }

    // Smaller amounts show two decimals. Large ones are given in units of ten thousand with one
    // decimal: 12345.6 / 10000 = 1.23456 becomes 1.2万.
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

// No widgets or windows are used, so a QCoreApplication is enough and the tests run without a
// display.
QTEST_GUILESS_MAIN(TestScriptFilter)
#include "tst_scriptfilter.moc"
