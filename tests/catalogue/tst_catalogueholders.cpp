/*
 * Tests the state holders behind the store, the tag list and the my-assistants page without
 * network or processes. FakeRepository returns results that a test sets and counts calls;
 * FakeControl plays the assistant control with a table of states and a short pause in start().
 * Each test wires a holder to these, runs its coroutines with QCoro::waitFor and checks both the
 * holder's state and the call counts. Counts matter as much as results, since several rules are
 * about calls that must not happen.
 */
#include "catalogue/MyScript.h"
#include "catalogue/ScriptList.h"
#include "catalogue/TagsProvider.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;

namespace {

// Without a name the id doubles as the name, so searches match both.
ScriptModel script(const QString& id, const QString& name = {}) {
    ScriptModel s;
    s.id = id;
    s.name = name.isEmpty() ? id : name;
    return s;
}

// Answers what each test sets and counts the calls.
class FakeRepository : public ScriptRepository {
public:
    // The defaults are successes with empty lists, so a test sets just the answers it cares about.
    // They may be changed between calls to play a server whose answer changes.
    Result<QList<ScriptModel>> catalogue = QList<ScriptModel>{};
    Result<QList<ScriptModel>> mine = QList<ScriptModel>{};
    Result<QList<TagModel>> tagList = QList<TagModel>{};
    // Success unless a test stores a failure here.
    VoidResult addResult;
    int addCalls = 0;
    int myCalls = 0;
    int tagCalls = 0;
    // Zero lets getTags() answer without suspending; a positive value holds the fetch open so that
    // a second request can overlap it.
    std::chrono::milliseconds tagDelay{0};

    QCoro::Task<Result<QList<ScriptModel>>> getScriptList() override { co_return catalogue; }
    QCoro::Task<Result<QList<ScriptModel>>> getMyScripts() override {
        ++myCalls;
        co_return mine;
    }
    // Fails for any id, so a holder that came to depend on details would show it here.
    QCoro::Task<Result<ScriptModel>> getScriptDetail(QString) override {
        co_return UnknownFailure(QString());
    }
    QCoro::Task<Result<QList<TagModel>>> getTags() override {
        // Counted before the pause, so a fetch still under way is already included.
        ++tagCalls;
        if (tagDelay.count() > 0)
            co_await QCoro::sleepFor(tagDelay);
        // The list is read after the pause, so a value set in the meantime is the one returned.
        co_return tagList;
    }
    QCoro::Task<VoidResult> addToMyScripts(QString, QString) override {
        ++addCalls;
        co_return addResult;
    }
    QCoro::Task<VoidResult> deleteScript(QString) override { co_return VoidResult{}; }
    QCoro::Task<Result<bool>> checkAndUpdateVersion(QString, UpdateStartCallback, PhaseChangeCallback,
                                                    DownloadProgress) override {
        // Reports no update and calls none of the callbacks.
        co_return false;
    }
    std::optional<QString> getScriptLocalPath(const QString&) override { return std::nullopt; }
    void setCurrentUser(const std::optional<QString>&) override {}
};

// Stands in for assistant control on both sides that MyScript uses: asking for a state and
// requesting a start.
class FakeControl : public AssistantStatusSource {
public:
    QHash<QString, AssistantStatusView> statuses;
    int starts = 0;
    // The state that a start leaves behind. It allows a start that is accepted but ends with a
    // message, which the return value alone cannot express.
    std::optional<AssistantStatusView> afterStart;

    // No entry gives nullopt, which is different from an entry that says idle or stopped.
    std::optional<AssistantStatusView> statusOf(const QString& id) const override {
        const auto it = statuses.constFind(id);
        return it == statuses.constEnd() ? std::nullopt : std::optional(*it);
    }
    QCoro::Task<bool> start(ScriptModel script) override {
        // Counted before the decision, so refused starts are included.
        ++starts;
        // Suspends in any case, so control returns to the test while this start is still pending.
        // The double-press test relies on that.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        const auto current = statusOf(script.id);
        // An assistant without a state, or one that is idle or stopped, may start. All other
        // activities are turned down without changing the table.
        if (current && current->activity != AssistantActivity::idle &&
            current->activity != AssistantActivity::stopped)
            co_return false;
        // The answer stays true even if this state carries an error, so the caller has to look at
        // the state as well.
        if (afterStart)
            statuses.insert(script.id, *afterStart);
        co_return true;
    }
};

// Keeps the order of the list, so comparisons check sorting and content together.
QStringList ids(const QList<ScriptModel>& list) {
    QStringList out;
    for (const auto& s : list)
        out << s.id;
    return out;
}

} // namespace

class TestCatalogueHolders : public QObject {
    Q_OBJECT
private slots:
    // The store is useful without the user's own list, so a failure there must leave the catalogue
    // visible and raise no error message.
    void storeLoadsEvenWhenOwnListFails() {
        auto repo = std::make_shared<FakeRepository>();
        repo->catalogue = QList<ScriptModel>{script(QStringLiteral("a")), script(QStringLiteral("b"))};
        repo->mine = NetworkFailure(QStringLiteral("down"));
        ScriptList list(repo, [] { return std::optional<QString>(QStringLiteral("u1")); }, {});
        QCoro::waitFor(list.loadData());
        QCOMPARE(ids(list.state().scripts), (QStringList{"a", "b"}));
        QVERIFY(list.state().myScriptIds.isEmpty());
        QVERIFY(!list.state().isLoading);
        QVERIFY(!list.state().errorMessage);

        repo->mine = QList<ScriptModel>{script(QStringLiteral("b"))};
        QCoro::waitFor(list.loadMyScripts());
        // The own list now holds "b" alone. Loading it updates the marks on the scripts already
        // shown, without another catalogue load.
        QVERIFY(!list.state().scripts[0].isDownloaded);
        QVERIFY(list.state().scripts[1].isDownloaded);
    }

    // A failed reload sets the message but keeps the earlier list, so the page does not go blank.
    void storeFailureKeepsScripts() {
        auto repo = std::make_shared<FakeRepository>();
        repo->catalogue = QList<ScriptModel>{script(QStringLiteral("a"))};
        // Empty callbacks: loading the store must work without a source for the user id or a
        // reload listener.
        ScriptList list(repo, {}, {});
        QCoro::waitFor(list.loadData());
        repo->catalogue = UnknownFailure(QStringLiteral("获取辅助列表失败"));
        QCoro::waitFor(list.loadData());
        QCOMPARE(list.state().errorMessage, std::optional<QString>(QStringLiteral("获取辅助列表失败")));
        QCOMPARE(list.state().scripts.size(), 1);
    }

    void addingNeedsASignedInUser() {
        auto repo = std::make_shared<FakeRepository>();
        ScriptList list(repo, [] { return std::optional<QString>(); }, {});
        QVERIFY(!QCoro::waitFor(list.addToMyScripts(script(QStringLiteral("a")))));
        QCOMPARE(list.state().errorMessage, std::optional<QString>(QStringLiteral("用户未登录")));
        // The check comes before the request, so the repository is not asked at all.
        QCOMPARE(repo->addCalls, 0);
    }

    // After a successful add the store marks the entry itself and asks its owner to reload the
    // my-assistants list.
    void addingMarksAndAsksForReload() {
        auto repo = std::make_shared<FakeRepository>();
        repo->catalogue = QList<ScriptModel>{script(QStringLiteral("a"))};
        int reloads = 0;
        ScriptList list(
            repo, [] { return std::optional<QString>(QStringLiteral("u1")); }, [&] { ++reloads; });
        QCoro::waitFor(list.loadData());
        QVERIFY(QCoro::waitFor(list.addToMyScripts(script(QStringLiteral("a")))));
        QVERIFY(list.state().myScriptIds.contains(QStringLiteral("a")));
        QVERIFY(list.state().scripts[0].isDownloaded);
        // Retried through the event loop, so the request for a reload may arrive after the add has
        // returned.
        QTRY_COMPARE(reloads, 1);
        repo->addResult = ServerFailure(QStringLiteral("已在列表中"));
        // The repository's own message is passed on as it is.
        QVERIFY(!QCoro::waitFor(list.addToMyScripts(script(QStringLiteral("a")))));
        QCOMPARE(list.state().errorMessage, std::optional<QString>(QStringLiteral("已在列表中")));
    }

    void settersOnlyChangeTheView() {
        auto repo = std::make_shared<FakeRepository>();
        ScriptList list(repo, {}, {});
        // Counts notifications: one for the keyword and one for each of the two sort changes make
        // the 3 expected below.
        QSignalSpy changed(&list, &ScriptList::changed);
        list.updateKeyword(QStringLiteral("x"));
        list.toggleSortOrder();
        // The first toggle leads to "asc" and the second back to "desc".
        QCOMPARE(list.state().sortOrder, QStringLiteral("asc"));
        list.toggleSortOrder();
        QCOMPARE(list.state().sortOrder, QStringLiteral("desc"));
        QCOMPARE(changed.size(), 3);
        list.resetState();
        QCOMPARE(list.state(), ScriptListState{});
        // Changing the view or resetting it fetches no own list.
        QCOMPARE(repo->myCalls, 0);
    }

    // The first answer is kept even when it was a failure: the second call still returns an empty
    // list although the repository could now deliver a tag.
    void tagsAreFetchedOnce() {
        auto repo = std::make_shared<FakeRepository>();
        repo->tagList = UnknownFailure(QStringLiteral("获取标签列表失败"));
        TagsProvider tags(repo);
        QVERIFY(QCoro::waitFor(tags.tags()).isEmpty());
        repo->tagList = QList<TagModel>{{QStringLiteral("t1"), QStringLiteral("挂机")}};
        QVERIFY(QCoro::waitFor(tags.tags()).isEmpty());
        QCOMPARE(repo->tagCalls, 1);
    }

    // A caller that arrives during the fetch must wait for its result, not receive the still empty
    // list or start a second fetch.
    void overlappingTagRequestsBothGetTheTags() {
        auto repo = std::make_shared<FakeRepository>();
        repo->tagList = QList<TagModel>{{QStringLiteral("t1"), QStringLiteral("挂机")}};
        repo->tagDelay = std::chrono::milliseconds(20);
        TagsProvider tags(repo);
        auto first = tags.tags();
        auto second = tags.tags();
        // The later request is awaited first, which would expose an answer given before the tags
        // arrived. waitFor takes the task over, hence the move.
        QCOMPARE(QCoro::waitFor(std::move(second)).size(), 1);
        QCOMPARE(QCoro::waitFor(std::move(first)).size(), 1);
        QCOMPARE(repo->tagCalls, 1);
        QCOMPARE(tags.current().size(), 1);
    }

    // Covers the filters with one assistant for each case: no state, running, stopped and taken
    // off the store.
    void myScriptFiltersAndSearch() {
        auto repo = std::make_shared<FakeRepository>();
        ScriptModel delisted = script(QStringLiteral("d"), QStringLiteral("Delisted"));
        delisted.isForceOffline = true;
        repo->mine = QList<ScriptModel>{script(QStringLiteral("never"), QStringLiteral("Farm")),
                                        script(QStringLiteral("run"), QStringLiteral("Runner")),
                                        script(QStringLiteral("stop"), QStringLiteral("Stopper")), delisted};
        FakeControl control;
        // Only "run" and "stop" get a state; "never" and "d" stay unknown to the control.
        control.statuses.insert(QStringLiteral("run"), {AssistantActivity::running, {}, {}});
        control.statuses.insert(QStringLiteral("stop"), {AssistantActivity::stopped, {}, {}});
        MyScript my(
            repo, [] { return QStringLiteral("token"); }, &control);
        QCoro::waitFor(my.loadData());
        my.filter(ScriptFilter::notStarted);
        // Not started means not active now, so it takes in the stopped and the delisted one beside
        // the one without a state.
        QCOMPARE(ids(my.filteredScripts()), (QStringList{"never", "stop", "d"}));
        my.filter(ScriptFilter::stopped);
        // Needs an actual stopped state, so "never" and "d" are left out.
        QCOMPARE(ids(my.filteredScripts()), QStringList{"stop"});
        my.filter(ScriptFilter::running);
        QCOMPARE(ids(my.filteredScripts()), QStringList{"run"});
        my.filter(ScriptFilter::offline);
        QCOMPARE(ids(my.filteredScripts()), QStringList{"d"});
        // The search ignores letter case and resets the filter to all, so it looks through the
        // whole list and not just the offline one chosen before.
        my.search(QStringLiteral("RUN"));
        QCOMPARE(my.state().currentFilter, ScriptFilter::all);
        QCOMPARE(ids(my.filteredScripts()), QStringList{"run"});
        my.search(QStringLiteral("never"));
        QCOMPARE(ids(my.filteredScripts()), QStringList{"never"}); // the id matches too
        my.filter(ScriptFilter::all);
        // The reverse holds as well: choosing a filter clears the keyword, so the two do not
        // combine.
        QCOMPARE(my.state().searchKeyword, QString());
        my.removeScript(QStringLiteral("d"));
        QCOMPARE(my.state().scripts.size(), 3);
    }

    // The guards are tried in order: no token, unknown id, a start already pending, and last a
    // start that ends with an error state.
    void startScriptGuards() {
        auto repo = std::make_shared<FakeRepository>();
        repo->mine = QList<ScriptModel>{script(QStringLiteral("a"))};
        FakeControl control;
        // Captured by reference, so the test can sign the user in halfway without building a new
        // holder.
        QString token;
        MyScript my(
            repo, [&] { return token; }, &control);
        QCoro::waitFor(my.loadData());
        QCOMPARE(QCoro::waitFor(my.startScript(QStringLiteral("a"))),
                 std::optional<QString>(QStringLiteral("用户未登录")));
        token = QStringLiteral("t");
        QCOMPARE(QCoro::waitFor(my.startScript(QStringLiteral("zz"))),
                 std::optional<QString>(QStringLiteral("辅助信息缺失，请刷新列表后重试")));

        // A second press while the first start runs is refused.
        auto first = my.startScript(QStringLiteral("a"));
        // The first start is suspended in the fake's pause at this point, so the refusal comes
        // from the holder's own record of pending starts.
        QCOMPARE(QCoro::waitFor(my.startScript(QStringLiteral("a"))),
                 std::optional<QString>(QStringLiteral("正在启动中，请稍候")));
        QCOMPARE(QCoro::waitFor(std::move(first)), std::nullopt);
        // One call in total: the presses without a token, with the unknown id and during the
        // pending start did not reach the control.
        QCOMPARE(control.starts, 1);

        // Plays a start that the control accepts but that ends idle with a message. The holder
        // must return that message instead of reporting success.
        control.afterStart = AssistantStatusView{AssistantActivity::idle,
                                                 QStringLiteral("该辅助已被强制下架，无法启动"), 4003};
        QCOMPARE(QCoro::waitFor(my.startScript(QStringLiteral("a"))),
                 std::optional<QString>(QStringLiteral("该辅助已被强制下架，无法启动")));
        QCOMPARE(my.latestVersionCode(QStringLiteral("a")), 0);
    }

    // A start that assistant control turns down launched nothing and must not read as started.
    void refusedStartIsReported_data() {
        QTest::addColumn<int>("activity");
        QTest::addColumn<QString>("answer");
        // Running and starting share one answer, since the user's remedy is the same: stop it
        // first.
        QTest::newRow("running") << int(AssistantActivity::running)
                                 << QStringLiteral("辅助已在运行中，请先停止后再启动");
        QTest::newRow("starting") << int(AssistantActivity::starting)
                                  << QStringLiteral("辅助已在运行中，请先停止后再启动");
        QTest::newRow("updating") << int(AssistantActivity::updating)
                                  << QStringLiteral("辅助正在更新中，请稍候");
        QTest::newRow("deleting") << int(AssistantActivity::deleting)
                                  << QStringLiteral("正在删除中，请稍候...");
    }
    void refusedStartIsReported() {
        QFETCH(int, activity);
        QFETCH(QString, answer);
        auto repo = std::make_shared<FakeRepository>();
        repo->mine = QList<ScriptModel>{script(QStringLiteral("a"))};
        FakeControl control;
        // The state exists before the press, so the fake refuses and the answer has to be chosen
        // from the state.
        control.statuses.insert(QStringLiteral("a"),
                                AssistantStatusView{AssistantActivity(activity), std::nullopt, std::nullopt});
        MyScript my(
            repo, [] { return QStringLiteral("t"); }, &control);
        QCoro::waitFor(my.loadData());
        QCOMPARE(QCoro::waitFor(my.startScript(QStringLiteral("a"))), std::optional<QString>(answer));
        // The press did reach the control and was turned down there, so the answer follows a real
        // refusal and not a check made beforehand.
        QCOMPARE(control.starts, 1);
    }
};

// QCoro::waitFor and the timers need an event loop, which the core application supplies without a
// display.
QTEST_GUILESS_MAIN(TestCatalogueHolders)
#include "tst_catalogueholders.moc"
