// The store's two costs that grow with the catalogue, measured against a baseline in the same run:
//
// 1. Filter + sort over 10,000 assistants, pass by pass: the store's ScriptFilterService against the plain
//    way (lower-case every field on each pass, sort the models through a std::function that looks the date
//    or price up on every comparison). Every round hands both a new list, as a catalogue load does, and
//    then makes the passes a user makes (the list as it arrives, typing a keyword, a tag, sorting both
//    ways). Every pass counts, the first one on the new list included: it is printed on its own (goal
//    < 8 ms) beside the later passes (goal: each kind of pass < 4 ms), and the ratio compares whole rounds.
// 2. The store grid (the real cards) at 1280 × 800: time to the first painted frame and the process's
//    resident memory with 10,000 assistants against 45. Each grid is built in a fresh child process so
//    that one measurement does not inherit the other's heap. Goal: memory grows by less than 20 MB.
//
// Rounds alternate between the two sides; every figure is printed as min / median / max. Times are CPU
// time, so that other work on a shared machine does not count (the load average is printed beside).
//
// Usage: bench_store [rounds, default 9]     (internal: bench_store --grid <count>)

#include "../common/BenchSupport.h"

#include "catalogue/PriceUtils.h"
#include "catalogue/ScriptFilterService.h"
#include "ui/kit/Theme.h"
#include "ui/pages/store/CardGrid.h"
#include "ui/pages/store/ToolCard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace tarnwick;

using namespace tarnwick::bench;

namespace {

QList<ScriptModel> catalogue(int count) {
    static const QStringList games{QStringLiteral("南屿"),     QStringLiteral("岚穹：远航列车"),
                                   QStringLiteral("无垠方庭"), QStringLiteral("镜符师"),
                                   QStringLiteral("梦海行舟"), QStringLiteral("逐江引")};
    static const QStringList kinds{QStringLiteral("每日委托助手"), QStringLiteral("材料采集助手"),
                                   QStringLiteral("副本连刷助手"), QStringLiteral("活动速刷助手")};
    static const QStringList tags{QStringLiteral("日常任务"), QStringLiteral("自动战斗"),
                                  QStringLiteral("资源采集"), QStringLiteral("副本助手"),
                                  QStringLiteral("挂机养成"), QStringLiteral("数据统计")};
    static const QStringList creators{QStringLiteral("北辰科技"), QStringLiteral("白鹭开发组"),
                                      QStringLiteral("Kivo Studio"), QStringLiteral("夜航船")};
    QRandomGenerator random(2026);
    const QDateTime now = QDateTime::currentDateTime();
    QList<ScriptModel> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        ScriptModel s;
        s.id = QStringLiteral("assistant-%1").arg(i);
        s.name = games[i % games.size()] + QStringLiteral("·") + kinds[(i / 7) % kinds.size()] +
                 QStringLiteral(" %1").arg(i);
        s.description =
            QStringLiteral("自动完成%1的%2，支持定时运行、失败重试与运行日志，适合长时间挂机使用。")
                .arg(games[i % games.size()], kinds[(i / 3) % kinds.size()]);
        for (int t = 0; t < 3; ++t) {
            const int tag = static_cast<int>(random.bounded(tags.size()));
            s.tags << tags[tag];
            s.tagIds << QStringLiteral("tag-%1").arg(tag);
        }
        s.creatorName = creators[i % creators.size()];
        s.updatedAt = now.addSecs(-static_cast<qint64>(random.bounded(86400 * 365)));
        s.isFree = i % 5 == 0;
        s.price = 100 * static_cast<qint64>(random.bounded(200));
        if (i % 3 == 0)
            s.priceOptions = {{7, random.bounded(50.0), std::nullopt},
                              {30, random.bounded(150.0), std::nullopt}};
        s.version = QStringLiteral("1.%1.0").arg(i % 10);
        out.append(s);
    }
    return out;
}

// The plain way: what the store did before its keys were computed once per list.
QList<ScriptModel> baselineApply(const QList<ScriptModel>& scripts, const ScriptFilterConfig& config) {
    const bool byTag = config.tagId && !config.tagId->isEmpty();
    const QString keyword = config.keyword.toLower();
    QList<ScriptModel> out;
    for (const ScriptModel& s : scripts) {
        if (byTag && !s.tagIds.contains(*config.tagId))
            continue;
        if (!keyword.isEmpty()) {
            const bool hit = s.name.toLower().contains(keyword) ||
                             s.description.toLower().contains(keyword) ||
                             s.creatorName.toLower().contains(keyword) ||
                             std::any_of(s.tags.cbegin(), s.tags.cend(),
                                         [&](const QString& t) { return t.toLower().contains(keyword); });
            if (!hit)
                continue;
        }
        out.append(s);
    }
    if (!config.sortBy)
        return out;
    std::function<bool(const ScriptModel&, const ScriptModel&)> less;
    if (*config.sortBy == QLatin1String("price"))
        less = [](const ScriptModel& a, const ScriptModel& b) {
            return PriceUtils::getLowestPrice(a) < PriceUtils::getLowestPrice(b);
        };
    else
        less = [](const ScriptModel& a, const ScriptModel& b) { return a.updatedAt < b.updatedAt; };
    if (config.sortOrder == QLatin1String("asc"))
        std::stable_sort(out.begin(), out.end(), less);
    else
        std::stable_sort(out.begin(), out.end(),
                         [&](const ScriptModel& a, const ScriptModel& b) { return less(b, a); });
    return out;
}

// One pass each of what a user does in the store: typing a keyword, choosing a tag, sorting both ways.
QList<ScriptFilterConfig> passes() {
    const std::optional<QString> none;
    return {
        {QString(), none, QStringLiteral("newest"), QStringLiteral("desc")},
        {QStringLiteral("副"), none, QStringLiteral("newest"), QStringLiteral("desc")},
        {QStringLiteral("副本"), none, QStringLiteral("newest"), QStringLiteral("desc")},
        {QStringLiteral("KIVO"), none, QStringLiteral("price"), QStringLiteral("desc")},
        {QString(), QStringLiteral("tag-3"), QStringLiteral("price"), QStringLiteral("asc")},
        {QString(), none, QStringLiteral("price"), QStringLiteral("desc")},
        {QStringLiteral("南屿"), QStringLiteral("tag-1"), none, QStringLiteral("desc")},
        {QString(), none, QStringLiteral("price"), QStringLiteral("asc")},
    };
}

// CPU time of this thread (or process) in milliseconds: the machine these run on is shared, and wall time
// mostly measures the other processes; CPU time measures the work.
double cpuMs(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void print(const char* label, const Stats& s, const char* unit) {
    std::printf("  %-36s min %8.3f  median %8.3f  max %8.3f %s\n", label, s.min, s.median, s.max, unit);
}

// Child: the store grid with `count` cards at 1280 × 800; prints "<first paint ms> <RSS KiB>".
int runGrid(int count) {
    Theme::instance().install();
    const QList<ScriptModel> scripts = catalogue(count);
    const double start = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    QWidget window;
    window.setObjectName(QStringLiteral("PageBackground"));
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* grid = new CardGrid(
        280, [](QWidget* parent) { return new ToolCard(parent); },
        [&scripts](QWidget* card, int index) {
            static_cast<ToolCard*>(card)->bind(scripts.at(index), false);
        },
        &window);
    layout->addWidget(grid);
    window.show();
    grid->setCount(static_cast<int>(scripts.size()));
    const QPixmap frame = window.grab();
    const double firstPaintMs = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - start;
    // Scroll through a stretch of the grid, as a user would, before the memory is read.
    for (int i = 0; i < 40; ++i)
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->value() + 120);
    QCoreApplication::processEvents();
    std::printf("%f %lld\n", firstPaintMs, static_cast<long long>(residentKiB()));
    return frame.isNull() ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && QByteArray(argv[1]) == "--grid") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runGrid(QByteArray(argv[2]).toInt());
    }
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 9;
    printLoad();

    // 1. Filter + sort.
    const QList<ScriptModel> scripts = catalogue(10000);
    const QList<ScriptFilterConfig> configs = passes();
    ScriptFilterService service;
    // Per kind of pass (its place in the round), over the rounds.
    std::vector<QList<double>> basePass(configs.size()), ourPass(configs.size());
    QList<double> baseRound, ourRound;
    qsizetype checksum = 0;
    for (int round = 0; round < rounds; ++round) {
        // A new list each round, as a catalogue load makes one: the first pass over it is the one a user
        // waits for after every load.
        const QList<ScriptModel> list = QList<ScriptModel>(scripts.cbegin(), scripts.cend());
        const auto run = [&](auto&& apply, std::vector<QList<double>>& perPass, QList<double>& perRound) {
            double total = 0;
            for (int i = 0; i < configs.size(); ++i) {
                const double start = cpuMs();
                checksum += apply(list, configs[i]).size();
                const double spent = cpuMs() - start;
                perPass[i] << spent;
                total += spent;
            }
            perRound << total;
        };
        const auto runBaseline = [&] { run(baselineApply, basePass, baseRound); };
        const auto runOurs = [&] {
            run([&](const QList<ScriptModel>& l, const ScriptFilterConfig& c) { return service.select(l, c); },
                ourPass, ourRound);
        };
        if (round % 2 == 0) {
            runBaseline();
            runOurs();
        } else {
            runOurs();
            runBaseline();
        }
    }
    QList<double> ourLater, baseLater;
    double slowestLaterMedian = 0;
    for (int i = 1; i < configs.size(); ++i) {
        ourLater << ourPass[i];
        baseLater << basePass[i];
        slowestLaterMedian = std::max(slowestLaterMedian, stats(ourPass[i]).median);
    }
    const Stats ourFirst = stats(ourPass[0]), baseFirst = stats(basePass[0]);
    const Stats ourRest = stats(ourLater), baseRest = stats(baseLater);
    const Stats ourTotal = stats(ourRound), baseTotal = stats(baseRound);
    std::printf(
        "Filter + sort of 10,000 assistants, CPU time (%d rounds x %lld passes, every pass counted):\n",
        rounds, static_cast<long long>(configs.size()));
    for (int i = 0; i < configs.size(); ++i) {
        const ScriptFilterConfig& c = configs[i];
        std::printf(
            "  pass %d (keyword \"%s\", tag %s, sort %s %s): store median %.3f ms, baseline median %.3f ms\n",
            i + 1, qPrintable(c.keyword), qPrintable(c.tagId.value_or(QStringLiteral("-"))),
            qPrintable(c.sortBy.value_or(QStringLiteral("-"))), qPrintable(c.sortOrder),
            stats(ourPass[i]).median, stats(basePass[i]).median);
    }
    print("store, first pass on a new list", ourFirst, "ms");
    print("store, later passes", ourRest, "ms");
    print("store, whole round", ourTotal, "ms");
    print("baseline, first pass on a new list", baseFirst, "ms");
    print("baseline, later passes", baseRest, "ms");
    print("baseline, whole round", baseTotal, "ms");
    std::printf("  first pass after a load (median)       %7.2f ms   goal < 8 ms -> %s\n", ourFirst.median,
                ourFirst.median < 8.0 ? "met" : "NOT met");
    std::printf("  slowest kind of later pass (median)    %7.2f ms   goal < 4 ms -> %s\n", slowestLaterMedian,
                slowestLaterMedian < 4.0 ? "met" : "NOT met");
    std::printf("  ratio store / baseline, whole rounds (median)  %.3f\n",
                ourTotal.median / baseTotal.median);
    std::printf("  (checksum %lld)\n\n", static_cast<long long>(checksum));

    // 2. Grid: fresh child processes, alternating 45 and 10,000.
    QList<double> paint45, paint10k, rss45, rss10k;
    for (int round = 0; round < rounds; ++round) {
        for (const int count : round % 2 == 0 ? QList<int>{45, 10000} : QList<int>{10000, 45}) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--grid"), QString::number(count)});
            if (!child.waitForFinished(120000) || child.exitCode() != 0) {
                std::fprintf(stderr, "grid child failed: %s\n", child.readAllStandardError().constData());
                return 1;
            }
            const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
            const double paint = fields.value(0).toDouble();
            const double rssMiB = fields.value(1).toDouble() / 1024.0;
            (count == 45 ? paint45 : paint10k) << paint;
            (count == 45 ? rss45 : rss10k) << rssMiB;
        }
    }
    const Stats p45 = stats(paint45), p10k = stats(paint10k), r45 = stats(rss45), r10k = stats(rss10k);
    std::printf("Store grid at 1280 x 800, fresh process per grid (%d rounds):\n", rounds);
    print("first paint (CPU), 45 assistants", p45, "ms");
    print("first paint (CPU), 10,000 assistants", p10k, "ms");
    print("resident memory, 45 assistants", r45, "MiB");
    print("resident memory, 10,000 assistants", r10k, "MiB");
    std::printf("  ratio first paint 10,000 / 45 (median)   %.3f\n", p10k.median / p45.median);
    std::printf("  memory growth 10,000 - 45 (median)      %.1f MiB   goal: < 20 MB -> %s\n",
                r10k.median - r45.median, (r10k.median - r45.median) * 1.048576 < 20.0 ? "met" : "NOT met");
    printLoad("at the end");
    return 0;
}
