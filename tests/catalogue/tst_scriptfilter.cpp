#include "catalogue/PriceUtils.h"
#include "catalogue/ScriptFilterService.h"

#include <QTest>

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
