/*
 * Drives the real client pages by mouse and keyboard against the fixture's server, then compares
 * widgets with the services' state, the toasts and the recorded analytics events. Before each
 * test, init() builds a new client, signs in and waits until the store shows its 49 assistants;
 * cleanup() tears it down. Answers arrive asynchronously, so most effects are awaited with the
 * QTRY macros, while a plain QCOMPARE right after an action states that the effect is immediate.
 * The list of recorded events is static and outlives the clients, so init() empties it.
 */
#include "ClientRootFixture.h"

#include "analytics/AnalyticsService.h"
#include "app/AppServices.h"
#include "catalogue/MyScript.h"
#include "catalogue/ScriptFilterService.h"
#include "catalogue/ScriptList.h"
#include "commerce/ComboPurchase.h"
#include "commerce/CommerceServices.h"
#include "commerce/Purchase.h"
#include "control/AssistantControlProvider.h"
#include "net/ApiConstants.h"
#include "ui/dialogs/ControlDialogs.h"
#include "ui/kit/AppDropDown.h"
#include "ui/pages/commerce/PurchasePages.h"
#include "ui/pages/myassistants/MyAssistCard.h"
#include "ui/pages/myassistants/MyScriptDialogs.h"
#include "ui/pages/myassistants/MyScriptPage.h"
#include "ui/pages/myassistants/UpdateProgressIndicator.h"
#include "ui/pages/store/CardGrid.h"
#include "ui/pages/store/CardParts.h"
#include "ui/pages/store/PageStates.h"
#include "ui/pages/store/ScriptListPage.h"
#include "ui/pages/store/SearchField.h"
#include "ui/pages/store/ToolCard.h"
#include "ui/shell/TrayService.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace tarnwick;

namespace {

// Upper limit for steps that download, start or stop an assistant. The QTRY macros return as soon
// as their condition holds, so a passing test does not wait this long.
constexpr int kLongWaitMs = 30'000;
const QString kDemo = QStringLiteral("demo-assistant");

// Keeps what the pages report, to check the events that go with the toasts.
class RecordingAnalytics final : public AnalyticsService {
public:
    // Static because the recorder itself is handed over to AnalyticsService; the tests read the
    // events without holding a pointer to it.
    static inline QList<std::pair<QString, QVariantMap>> events;
    QCoro::Task<> ensureInitialized() override { co_return; }
    void enqueueRawEvent(const AnalyticsEvent&) override {}
    // Returns the parameters of the events with this name in the order they were recorded, so the
    // size of the result tells how often the event was sent.
    static QList<QVariantMap> named(const QString& name) {
        QList<QVariantMap> out;
        for (const auto& [n, p] : events)
            if (n == name)
                out << p;
        return out;
    }

protected:
    void record(const QString& name, const QVariantMap& parameters) override {
        events.append({name, parameters});
    }
    void retire(AnalyticsService&) override {}
};

QStringList idsOf(const QList<ScriptModel>& scripts) {
    QStringList ids;
    for (const ScriptModel& s : scripts)
        ids << s.id;
    return ids;
}

// Searches the whole tree below root for an exact label. Hidden buttons are passed over, so a
// match is one the user could see; without a match the result is null.
QPushButton* buttonWithText(QWidget* root, const QString& text) {
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

// Opens the list and clicks the entry with this exact label. A failing QVERIFY marks the test as
// failed but returns from this helper only, so the calling test runs on.
void choose(AppDropDown* dropDown, const QString& label) {
    dropDown->open();
    QVERIFY(dropDown->popup());
    QPushButton* item = buttonWithText(dropDown->popup(), label);
    QVERIFY2(item, qPrintable(label));
    QTest::mouseClick(item, Qt::LeftButton);
}

} // namespace

class TestCataloguePages : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before init() creates the first client, so the recorder is in place when the
    // pages begin to report.
    void initTestCase() { AnalyticsService::setInstance(std::make_unique<RecordingAnalytics>()); }

    void init() {
        // Emptied before signing in, so the events of the first store page already count for the
        // coming test.
        RecordingAnalytics::events.clear();
        m_fx = std::make_unique<test::ClientRootFixture>();
        QString error;
        QVERIFY2(m_fx->start(&error), qPrintable(error));
        QVERIFY(m_fx->signIn());
        // A fixed size keeps the number of columns and of cards in sight the same from run to run.
        m_fx->app->window()->resize(1280, 800);
        QTRY_VERIFY(store());
        // Every test starts from the complete, unfiltered catalogue; the 49 recurs below as the
        // sign that no filter is active.
        QTRY_COMPARE_WITH_TIMEOUT(store()->shownScripts().size(), 49, 10000);
    }
    // QtTest calls this after a failed test as well, so a broken run does not leave its client to
    // the next one.
    void cleanup() { m_fx.reset(); }

    void columnRule_data() {
        QTest::addColumn<int>("innerWidth");
        QTest::addColumn<int>("columns");
        QTest::newRow("700") << 700 << 2;
        // A narrow grid still gets one column; zero would break the division by the column count
        // below.
        QTest::newRow("250") << 250 << 1;
        QTest::newRow("4000") << 4000 << 10;
    }
    void columnRule() {
        QFETCH(int, innerWidth);
        QFETCH(int, columns);
        QCOMPARE(CardGrid::columnsFor(innerWidth), columns);
        // Blank widgets and an empty bind function: just the grid's arithmetic is under test here.
        CardGrid grid(
            280, [](QWidget* parent) { return new QWidget(parent); }, [](QWidget*, int) {});
        // The grid takes its margin off on both sides, so it is added twice to leave exactly
        // innerWidth for the cards.
        grid.resize(innerWidth + 2 * CardGrid::kMargin, 600);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // As many cards as columns, which is one full row.
        grid.setCount(columns);
        QCOMPARE(grid.columns(), columns);
        // Between n columns lie n - 1 gaps, and the integer division drops the remainder. With one
        // column there is no gap, so an inner width of 250 gives a card of 250.
        QCOMPARE(grid.cardWidth(), (innerWidth - (columns - 1) * CardGrid::kGap) / columns);
    }

    void storeShowsEveryAssistantInPagesOfReusedCards() {
        ScriptListPage* page = store();
        CardGrid* grid = page->grid();
        QCOMPARE(page->body()->currentWidget(), grid);
        QSet<QString> seen;
        QScrollBar* bar = grid->verticalScrollBar();
        // Scrolls down one page at a time. The bar clamps values beyond its maximum, so the last
        // step lands on the end and leaves the loop; if nothing can scroll, the body runs once.
        for (int top = 0;; top += bar->pageStep()) {
            bar->setValue(top);
            // Cards are rebound while scrolling, so the ids are read anew at each stop. The set
            // absorbs assistants that are in sight at two stops.
            for (int index : grid->visibleIndices())
                seen.insert(static_cast<ToolCard*>(grid->cardAt(index))->script().id);
            if (bar->value() >= bar->maximum())
                break;
        }
        QCOMPARE(seen.size(), 49);
        // Only the cards in sight exist: a few rows' worth, not one per assistant.
        QVERIFY2(grid->pooledCards() <= grid->columns() * 5,
                 qPrintable(QString::number(grid->pooledCards())));
        // Scrolling through the whole list still counts as one view.
        QCOMPARE(RecordingAnalytics::named(QStringLiteral("script_library_view")).size(), 1);
    }

    void typingFiltersAtEveryKeystrokeAndClearRestores() {
        ScriptListPage* page = store();
        const ScriptFilterService filter;
        QString typed;
        // The keyword grows from 副 to 副本 to 副本连, and the page is checked after each step.
        for (const QString& key : {QStringLiteral("副"), QStringLiteral("本"), QStringLiteral("连")}) {
            // Chinese arrives as committed input-method text, one character per step.
            page->searchField()->lineEdit()->insert(key);
            typed += key;
            // Compared without waiting: the keyword must be in the state by the time insert()
            // returns. The cards may follow later, hence the QTRY below.
            QCOMPARE(services().scriptList->state().keyword, typed);
            const QStringList expected =
                idsOf(filter.filter(services().scriptList->state().scripts, {typed}));
            // A result that is empty or complete would match even if the page did not filter
            // properly, so both are ruled out.
            QVERIFY(!expected.isEmpty() && expected.size() < 49);
            QTRY_COMPARE(idsOf(page->shownScripts()), expected);
        }
        QVERIFY(page->searchField()->clearButton()->isVisible());
        QTest::mouseClick(page->searchField()->clearButton(), Qt::LeftButton);
        QCOMPARE(services().scriptList->state().keyword, QString());
        QTRY_COMPARE(page->shownScripts().size(), 49);
        QVERIFY(!page->searchField()->clearButton()->isVisible());

        QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("zzzz"));
        // QCOMPARE wants both sides to have the same type, so the view is cast to the QWidget
        // pointer that the stack returns.
        QTRY_COMPARE(page->body()->currentWidget(), static_cast<QWidget*>(page->emptyView()));
        QCOMPARE(page->emptyView()->title(), QStringLiteral("未找到相关辅助"));
    }

    void tagAndSortChangeTheGrid() {
        ScriptListPage* page = store();
        QCOMPARE(page->tagDropDown()->displayText(), QStringLiteral("标签"));
        // The list shows the tag's name, while the scripts carry its id, which is checked below.
        choose(page->tagDropDown(), QStringLiteral("副本助手"));
        QTRY_VERIFY(page->shownScripts().size() < 49);
        for (const ScriptModel& s : page->shownScripts())
            QVERIFY(s.tagIds.contains(QStringLiteral("tag-dungeon")));

        choose(page->sortDropDown(), QStringLiteral("价格"));
        const ScriptFilterService filter;
        // A function rather than a stored list: it reads the state at each call, so it follows the
        // sort direction after the click below.
        const auto expectedOrder = [&] {
            const ScriptListState& st = services().scriptList->state();
            return idsOf(
                filter.apply(st.scripts, {st.keyword, st.selectedTagId, st.selectedSort, st.sortOrder}));
        };
        QTRY_COMPARE(services().scriptList->state().selectedSort,
                     std::optional<QString>(QStringLiteral("price")));
        QTRY_COMPARE(idsOf(page->shownScripts()), expectedOrder());
        // Kept to prove that the direction button really reorders the cards. Comparing with the
        // filter alone would also pass if both directions gave the same order.
        const QStringList descending = idsOf(page->shownScripts());
        QTest::mouseClick(page->sortDirectionButton(), Qt::LeftButton);
        QCOMPARE(services().scriptList->state().sortOrder, QStringLiteral("asc"));
        QTRY_COMPARE(idsOf(page->shownScripts()), expectedOrder());
        QVERIFY(idsOf(page->shownScripts()) != descending);

        choose(page->tagDropDown(), QStringLiteral("所有标签"));
        QTRY_COMPARE(page->shownScripts().size(), 49);
    }

    void failingAddShowsTheServerMessageOnceWithoutTheErrorView() {
        ScriptListPage* page = store();
        // Records each change of the body, so even an error view that appears for a moment and
        // goes away again is noticed.
        QSignalSpy bodies(page->body(), &QStackedWidget::currentChanged);
        // Must be set before the click that sends the request. The text given here differs on
        // purpose from the toast expected below, which shows that the wording follows the code
        // 3001.
        m_fx->server.injectFault({QStringLiteral("POST"), ApiConstants::kUserAssistants, 1, false, 0, 3001,
                                  QStringLiteral("该辅助暂不可添加"), 0});
        ToolCard* card = page->cardFor(QStringLiteral("skytrain-farm"));
        QVERIFY(card);
        QCOMPARE(card->actionButton()->text(), QStringLiteral("添加到我的辅助"));
        QTest::mouseClick(card->actionButton(), Qt::LeftButton);
        // The failure's message as the client words the server's code.
        QTRY_COMPARE(ToastHelper::currentText(), QStringLiteral("用户不存在"));
        // Once the message is cleared from the state, one more round of events lets pending
        // updates reach the page before its body is judged.
        QTRY_VERIFY(!services().scriptList->state().errorMessage);
        QCoreApplication::processEvents();
        QCOMPARE(page->body()->currentWidget(), static_cast<QWidget*>(page->grid()));
        // The first argument of currentChanged is the index of the new body.
        for (const auto& change : bodies)
            QVERIFY(change.first().toInt() != page->body()->indexOf(page->errorView()));
    }

    void addDownloadStartWatchAndDeleteARunningAssistant() {
        const QString id = QStringLiteral("skytrain-farm");
        ScriptListPage* page = store();
        ToolCard* card = page->cardFor(id);
        QVERIFY(card);
        QTest::mouseClick(card->actionButton(), Qt::LeftButton);
        QTRY_COMPARE(ToastHelper::currentText(), QStringLiteral("已添加到我的辅助"));
        // The card is looked up again at every try: the grid reuses its cards, so the pointer from
        // before the add need not belong to this assistant any more.
        QTRY_COMPARE((card = page->cardFor(id))->actionButton()->text(), QStringLiteral("查看我的辅助"));
        QTest::mouseClick(card->actionButton(), Qt::LeftButton);
        QCOMPARE(m_fx->navigator()->currentRoute(), QStringLiteral("/my-scripts"));
        MyScriptPage* mine = nullptr;
        QTRY_VERIFY((mine = m_fx->page<MyScriptPage>()));
        // The page can exist before its list has arrived, so its card is awaited separately.
        QTRY_VERIFY_WITH_TIMEOUT(mine->cardFor(id), 10000);
        MyAssistCard* myCard = mine->cardFor(id);
        QCOMPARE(myCard->body(), MyAssistCard::Body::NeedsDownload);
        QCOMPARE(myCard->statusText(), QStringLiteral("下载完成将自动运行"));

        QList<AssistantControlStatus> seen;
        // Collects every status on the way. Updating is a passing state that a check from outside
        // could miss, and the connection must stand before the download is clicked.
        connect(services().control.get(), &AssistantControlProvider::changed, this, [&] {
            if (const auto status = services().control->statusOf(id))
                seen.append(*status);
        });
        QVERIFY(myCard->downloadButton()->isVisible());
        QTest::mouseClick(myCard->downloadButton(), Qt::LeftButton);
        // One click covers download and start: the card promised to run by itself once the
        // download is complete.
        QTRY_VERIFY_WITH_TIMEOUT(holds<RunningStatus>(services().control->statusOf(id)), kLongWaitMs);
        // At least one update must have carried a progress value. holds() is asked first because
        // std::get throws when the variant holds another type.
        QVERIFY(std::any_of(seen.cbegin(), seen.cend(), [](const AssistantControlStatus& s) {
            return holds<UpdatingStatus>(s) && std::get<UpdatingStatus>(s).progress.has_value();
        }));
        QTRY_COMPARE(RecordingAnalytics::named(QStringLiteral("script_start_success")).size(), 1);
        QTRY_COMPARE(ToastHelper::currentText(), QStringLiteral("✓ 辅助启动成功"));
        QTRY_COMPARE(mine->cardFor(id)->statusText(), QStringLiteral("运行中"));
        TrayService* tray = m_fx->app->context().tray;
        // The expected prefix ends before the last digit of the seconds, so any running time from
        // 00:00:00 to 00:00:09 matches.
        QTRY_VERIFY(
            tray->toolTip().startsWith(QStringLiteral("岚穹：远航列车·材料采集助手 - 运行中 00:00:0")));

        // Deleting the running assistant asks first, then stops and removes it.
        QTRY_VERIFY(mine->cardFor(id)->deleteButton()->isEnabled());
        QTest::mouseClick(mine->cardFor(id)->deleteButton(), Qt::LeftButton);
        DeleteConfirmDialog* confirm = nullptr;
        // The dialog is found as a descendant of the main window, once the click has brought it
        // up.
        QTRY_VERIFY((confirm = m_fx->app->window()->findChild<DeleteConfirmDialog*>()));
        QVERIFY(buttonWithText(confirm, QStringLiteral("删除")));
        QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
        // The card goes after the assistant has been stopped and removed, hence the long limit.
        QTRY_VERIFY_WITH_TIMEOUT(!idsOf(mine->shownScripts()).contains(id), kLongWaitMs);
        QVERIFY(!services().control->statusOf(id));
        // With nothing running, the tray falls back to its general text.
        QTRY_COMPARE(tray->toolTip(), QStringLiteral("星梭工坊 - 点击打开客户端"));
    }

    void myAssistantsKeepTheSearchWhileTheListReloads() {
        m_fx->navigator()->replace(QStringLiteral("/my-scripts"));
        MyScriptPage* mine = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((mine = m_fx->page<MyScriptPage>()) && mine->cardFor(kDemo), 10000);
        // Narrows the list to one assistant, so a search lost in the reload would show at once as
        // additional cards.
        QTest::keyClicks(mine->searchField()->lineEdit(), QStringLiteral("demo"));
        QTRY_COMPARE(idsOf(mine->shownScripts()), QStringList{kDemo});
        MyAssistCard* card = mine->cardFor(kDemo);
        // Whether the package is already in place decides which button the card offers; both lead
        // to a running assistant.
        CardButton* button =
            card->body() == MyAssistCard::Body::NeedsDownload ? card->downloadButton() : card->startButton();
        QTest::mouseClick(button, Qt::LeftButton);
        // The package is put in place, the list reloads, the assistant starts.
        QTRY_VERIFY_WITH_TIMEOUT(holds<RunningStatus>(services().control->statusOf(kDemo)), kLongWaitMs);
        QTRY_VERIFY(!services().myScripts->state().isLoading);
        // The search lives in three places that must agree after the reload: the field, the
        // service's state and the cards shown.
        QCOMPARE(mine->searchField()->text(), QStringLiteral("demo"));
        QCOMPARE(services().myScripts->state().searchKeyword, QStringLiteral("demo"));
        QCOMPARE(idsOf(mine->shownScripts()), QStringList{kDemo});
    }

    void storeShowsLoadingFromTheStartOfASession() {
        // A fresh client whose answer with the user's own assistants is slow.
        m_fx.reset();
        // The client made by init() is destroyed first; assigning the new one directly would build
        // it while the old one still lives.
        m_fx = std::make_unique<test::ClientRootFixture>();
        QString error;
        QVERIFY2(m_fx->start(&error), qPrintable(error));
        m_fx->app->window()->resize(1280, 800);
        // Set before signing in, because signing in is what starts the requests.
        m_fx->server.delayNext(ApiConstants::kUserAssistants, 1500, 2);
        QVERIFY(m_fx->signIn());
        ScriptListPage* page = store();
        QVERIFY(page);
        // Every body the store shows from its first frame on.
        QList<QWidget*> bodies{page->body()->currentWidget()};
        // No events are processed between noting the first body and connecting here, so no change
        // can slip through.
        connect(page->body(), &QStackedWidget::currentChanged, this,
                [&bodies, page](int index) { bodies << page->body()->widget(index); });
        QTRY_COMPARE_WITH_TIMEOUT(page->shownScripts().size(), 49, 10000);
        QCOMPARE(page->body()->currentWidget(), static_cast<QWidget*>(page->grid()));
        // The spinner from the start, never "未找到相关辅助" while the lists are on their way.
        QCOMPARE(bodies.first(), page->body()->widget(0));
        // Checked over the whole history and not just at the end, since a short flash of either
        // view would be gone by now.
        QVERIFY(!bodies.contains(page->emptyView()));
        QVERIFY(!bodies.contains(page->errorView()));
    }

    void showMineOpensMyAssistantsAtThatCardMarked() {
        // Enough assistants of the user's own that the last one lies far below the fold.
        ScriptList* list = services().scriptList.get();
        const QList<ScriptModel> catalogue = store()->shownScripts();
        int added = 0;
        for (const ScriptModel& s : catalogue) {
            // Together with the assistants the user already has, 16 additions give the more than
            // 16 that are checked below.
            if (added == 16)
                break;
            // An assistant already in the list would not make it longer, and one that is forcibly
            // offline is no candidate for adding; neither counts towards the 16.
            if (list->state().myScriptIds.contains(s.id) || s.isForceOffline)
                continue;
            // waitFor() runs an event loop until the request is answered, so the additions happen
            // one after the other.
            QVERIFY(QCoro::waitFor(list->addToMyScripts(s)));
            ++added;
        }
        MyScript* mine = services().myScripts.get();
        QTRY_VERIFY(!mine->state().isLoading);
        // Loaded explicitly once no other load is running, so the last entry is picked from a list
        // that holds the additions.
        QCoro::waitFor(mine->loadData());
        QVERIFY(mine->state().scripts.size() > 16);
        const QString target = mine->state().scripts.constLast().id;
        // A search left on my assistants would hide the card; showing it clears the search.
        mine->search(QStringLiteral("no such assistant"));

        ToolCard* card = store()->cardFor(target);
        QVERIFY(card);
        QCOMPARE(card->actionButton()->text(), QStringLiteral("查看我的辅助"));
        QTest::mouseClick(card->actionButton(), Qt::LeftButton);
        QCOMPARE(m_fx->navigator()->currentRoute(), QStringLiteral("/my-scripts"));
        MyScriptPage* page = nullptr;
        QTRY_VERIFY((page = m_fx->page<MyScriptPage>()));
        // The mark appears after the page has its list and has found the card, so it is awaited,
        // and the position is checked only afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(page->highlightedAssistant(), target, 10000);
        QCOMPARE(mine->state().searchKeyword, QString());
        const QStringList shown = idsOf(page->shownScripts());
        const int index = static_cast<int>(shown.indexOf(target));
        CardGrid* grid = page->grid();
        // The target lies in the fourth row or lower; with 4 columns that means an index of 12 or
        // more. Nearer the top it could be in sight without any scrolling.
        QVERIFY2(index >= grid->columns() * 3, qPrintable(QString::number(index)));
        QVERIFY(grid->visibleIndices().contains(index));
        auto* marked = static_cast<MyAssistCard*>(grid->cardAt(index));
        QCOMPARE(marked->script().id, target);
        // The whole card must be inside the viewport; being listed as visible would also be true
        // of one cut off at the edge.
        QVERIFY(grid->viewport()->rect().contains(marked->geometry()));
        QVERIFY(marked->isHighlighted());
        // Cards are reused, so a mark could stick to the wrong one; none of the others in sight
        // may carry it.
        for (const int other : grid->visibleIndices())
            QVERIFY(other == index || !static_cast<MyAssistCard*>(grid->cardAt(other))->isHighlighted());
        // Only for a moment.
        QTRY_VERIFY_WITH_TIMEOUT(!marked->isHighlighted(), 5000);
        QVERIFY(page->highlightedAssistant().isEmpty());
        // The same widget still serves this index, so the mark was taken off the card and did not
        // vanish through a swap of cards.
        QCOMPARE(grid->cardAt(index), static_cast<QWidget*>(marked));
    }

    void forcedOfflineStopRemovesTheCardWithoutAReload() {
        // The client reads the link's frames at least 100 ms apart; wider spacing keeps a busy client
        // (a sanitizer build beside other tests) from reading the status and the error back to back.
        QVERIFY(m_fx->publishDemoWith(QStringLiteral("--no-token --error-code=4003 --frame-spacing-ms=400")));
        // The demo package was published with its error code beforehand, so the page and the later
        // start work with that package.
        m_fx->navigator()->replace(QStringLiteral("/my-scripts"));
        MyScriptPage* mine = m_fx->page<MyScriptPage>();
        QVERIFY(mine);
        QTRY_VERIFY_WITH_TIMEOUT(mine->cardFor(kDemo), 10000);
        MyAssistCard* card = mine->cardFor(kDemo);
        CardButton* button =
            card->body() == MyAssistCard::Body::NeedsDownload ? card->downloadButton() : card->startButton();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!idsOf(mine->shownScripts()).contains(kDemo), kLongWaitMs);
        // Read without waiting: by the time the card is gone, the toast must already be up.
        QCOMPARE(ToastHelper::currentText(), QStringLiteral("⚠️ 该辅助已被强制下架"));
        QCOMPARE(RecordingAnalytics::named(QStringLiteral("script_force_offline_received")).size(), 1);
        QVERIFY(!services().control->statusOf(kDemo));
    }

    void purchasedAssistantWithDaysLeftCannotBeDeleted() {
        m_fx->navigator()->replace(QStringLiteral("/my-scripts"));
        MyScriptPage* mine = m_fx->page<MyScriptPage>();
        QTRY_VERIFY_WITH_TIMEOUT(mine && mine->cardFor(QStringLiteral("isle-farm")), 10000);
        // The button can be clicked although deleting is refused; the refusal comes as a dialog
        // that gives the reason.
        QTest::mouseClick(mine->cardFor(QStringLiteral("isle-farm"))->deleteButton(), Qt::LeftButton);
        CannotDeleteDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = m_fx->app->window()->findChild<CannotDeleteDialog*>()));
        QStringList texts;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("无法删除")));
        QVERIFY(texts.contains(QStringLiteral("「南屿·材料采集助手」正在使用中，需等待到期后才能删除。")));
        // The refusal replaces the question: the dialog that could confirm a deletion must not
        // exist beside it.
        QVERIFY(!m_fx->app->window()->findChild<DeleteConfirmDialog*>());
        QTest::mouseClick(buttonWithText(dialog, QStringLiteral("我知道了")), Qt::LeftButton);
        // The dialog must be destroyed, not just hidden, since findChild() would still find a
        // hidden one.
        QTRY_VERIFY(!m_fx->app->window()->findChild<CannotDeleteDialog*>());
        // The delete lock holds the button for a moment.
        QVERIFY(!mine->cardFor(QStringLiteral("isle-farm"))->deleteButton()->isEnabled());
    }

    void purchaseOfferedWhereverTheUserCannotUse() {
        // The demo user bought isle-farm (days left) and isle-dungeon (ran out), only keeps
        // isle-event, has the free isle-daily, and never added skytrain-daily.
        const QList<std::pair<QString, bool>> store = {{QStringLiteral("isle-farm"), false},
                                                       {QStringLiteral("isle-dungeon"), true},
                                                       {QStringLiteral("isle-event"), true},
                                                       {QStringLiteral("isle-daily"), false},
                                                       {QStringLiteral("skytrain-daily"), true}};
        // The local list hides the member function store(), hence the this-> below. For a row with
        // buy set, isHidden() must be false, and false != true lets the check pass.
        for (const auto& [id, buy] : store) {
            QTRY_VERIFY2(this->store()->cardFor(id) &&
                             this->store()->cardFor(id)->buyButton()->isHidden() != buy,
                         qPrintable(id));
        }
        QTest::mouseClick(this->store()->cardFor(QStringLiteral("skytrain-daily"))->buyButton(),
                          Qt::LeftButton);
        ScriptPurchasePage* purchase = nullptr;
        // The page appears before its script is loaded. Both are awaited, because the next line
        // dereferences the script.
        QTRY_VERIFY((purchase = m_fx->page<ScriptPurchasePage>()) && purchase->purchase().state().script);
        QCOMPARE(purchase->purchase().state().script->id, QStringLiteral("skytrain-daily"));

        // My assistants: renew or buy whatever the package and run state (none is downloaded here).
        m_fx->navigator()->replace(QStringLiteral("/my-scripts"));
        MyScriptPage* mine = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (mine = m_fx->page<MyScriptPage>()) && mine->cardFor(QStringLiteral("isle-farm")), 10000);
        const QList<std::pair<QString, QString>> offers = {
            {QStringLiteral("isle-farm"), QStringLiteral("续费")},
            {QStringLiteral("isle-dungeon"), QStringLiteral("购买")},
            {QStringLiteral("isle-event"), QStringLiteral("购买")},
            {QStringLiteral("isle-daily"), QString()}};
        // The text decides the visibility too: a row without one expects a hidden button and skips
        // the label check.
        for (const auto& [id, text] : offers) {
            MyAssistCard* card = mine->cardFor(id);
            QVERIFY2(card, qPrintable(id));
            QCOMPARE(card->body(), MyAssistCard::Body::NeedsDownload);
            QCOMPARE(card->purchaseButton()->isHidden(), text.isEmpty());
            if (!text.isEmpty())
                QCOMPARE(card->purchaseButton()->text(), text);
        }
        QTest::mouseClick(mine->cardFor(QStringLiteral("isle-farm"))->purchaseButton(), Qt::LeftButton);
        // Looked up anew, as the pointer from the first purchase belongs to a page that has since
        // been left.
        QTRY_VERIFY((purchase = m_fx->page<ScriptPurchasePage>()) && purchase->purchase().state().script);
        QCOMPARE(purchase->purchase().state().script->id, QStringLiteral("isle-farm"));

        // Not a member: the membership can be bought together with the assistant.
        QPushButton* combo = nullptr;
        QTRY_VERIFY((combo = buttonWithText(purchase, QStringLiteral("开通会员一起购买"))));
        QTest::mouseClick(combo, Qt::LeftButton);
        ComboPurchasePage* together = nullptr;
        QTRY_VERIFY((together = m_fx->page<ComboPurchasePage>()));
        QTRY_VERIFY(services().commerce->comboPurchase().state().script.has_value());
        // The combined purchase keeps its state in the commerce services, so the assistant is
        // checked there and not on the page.
        QCOMPARE(services().commerce->comboPurchase().state().script->id, QStringLiteral("isle-farm"));
    }

    void searchAndFilterExcludeEachOther() {
        m_fx->navigator()->replace(QStringLiteral("/my-scripts"));
        MyScriptPage* mine = m_fx->page<MyScriptPage>();
        QTRY_VERIFY_WITH_TIMEOUT(mine && mine->shownScripts().size() > 3, 10000);
        QTest::keyClicks(mine->searchField()->lineEdit(), QStringLiteral("isle"));
        // The list must not be empty, because std::all_of is true for an empty range and would
        // prove nothing.
        QTRY_VERIFY(!mine->shownScripts().isEmpty() &&
                    std::all_of(mine->shownScripts().cbegin(), mine->shownScripts().cend(),
                                [](const ScriptModel& s) { return s.id.contains(QStringLiteral("isle")); }));
        QTest::mouseClick(mine->filterButton(), Qt::LeftButton);
        ScriptFilterDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = m_fx->app->window()->findChild<ScriptFilterDialog*>()));
        // A search leaves the filter at all, and the dialog has to show that.
        QVERIFY(dialog->option(ScriptFilter::all)->isChecked());
        QTest::mouseClick(dialog->option(ScriptFilter::running), Qt::LeftButton);
        QTRY_COMPARE(services().myScripts->state().currentFilter, ScriptFilter::running);
        // Choosing a filter drops the search. The state changes together with the filter, while
        // the field is updated from it and may follow later.
        QCOMPARE(services().myScripts->state().searchKeyword, QString());
        QTRY_COMPARE(mine->searchField()->text(), QString());
        // Nothing is running in this test, so the filter leaves no card and its own empty text
        // appears.
        QTRY_COMPARE(mine->emptyView()->title(), QStringLiteral("暂无已下载的辅助"));
        // The opposite direction: a single typed character puts the filter back to all.
        QTest::keyClicks(mine->searchField()->lineEdit(), QStringLiteral("x"));
        QCOMPARE(services().myScripts->state().currentFilter, ScriptFilter::all);
    }

    // A screen reader reads the grid's child count, then asks for children by index while the grid
    // changes under it: the scroll bar hides once every card fits, the grid hides behind the loading page.
    void aScreenReaderWalksTheGridWhileItChanges_data() {
        // The same walk is made on both pages, since each has its own grid.
        QTest::addColumn<QString>("route");
        QTest::newRow("store") << "/";
        QTest::newRow("my assistants") << "/my-scripts";
    }
    void aScreenReaderWalksTheGridWhileItChanges() {
        QFETCH(QString, route);
        CardGrid* grid = nullptr;
        SearchField* search = nullptr;
        const auto shown = [&]() -> QList<ScriptModel> {
            if (auto* mine = m_fx->page<MyScriptPage>())
                return mine->shownScripts();
            return store()->shownScripts();
        };
        // The store is open already after init(), so just the other route needs navigating.
        if (route == QLatin1String("/my-scripts")) {
            m_fx->navigator()->replace(route);
            MyScriptPage* mine = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((mine = m_fx->page<MyScriptPage>()) && mine->shownScripts().size() > 3,
                                     10000);
            grid = mine->grid();
            search = mine->searchField();
        } else {
            grid = store()->grid();
            search = store()->searchField();
        }
        QVERIFY(QTest::qWaitForWindowExposed(m_fx->app->window()));
        // The bar has to be visible at the start; it is the second child that disappears later.
        QTRY_VERIFY(grid->verticalScrollBar()->isVisible());
        // Fetched once and kept on purpose: the same node is asked again after the grid has
        // changed, as a screen reader would do.
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(node);
        const int before = node->childCount();
        // The viewport is child 0 and the vertical scroll bar child 1.
        QCOMPARE(before, 2);
        QCOMPARE(node->indexOfChild(node->child(1)), 1);

        // Every card in sight is a group named by its assistant.
        QAccessibleInterface* viewport = node->child(0);
        QVERIFY(viewport);
        int cards = 0;
        for (int i = 0; i < viewport->childCount(); ++i) {
            QAccessibleInterface* card = viewport->child(i);
            // The viewport can hold cards that are not in use at the moment; they are invisible
            // and need no name.
            if (!card || card->state().invisible)
                continue;
            QCOMPARE(card->role(), QAccessible::Grouping);
            QVERIFY(!card->text(QAccessible::Name).isEmpty());
            ++cards;
        }
        // Without this the loop could skip everything and still pass.
        QVERIFY(cards > 0);

        // One match is left, so the bar hides and the child count falls from 2 to 1.
        search->lineEdit()->insert(QStringLiteral("星梭示例"));
        QTRY_COMPARE(shown().size(), 1);
        QTRY_VERIFY(!grid->verticalScrollBar()->isVisible());
        QCOMPARE(node->childCount(), 1);
        // Runs from -1 to 10, past both ends and over index 1, which was valid a moment ago. Only
        // index 0 may return a part.
        for (int index = -1; index <= before + 8; ++index) {
            QAccessibleInterface* part = node->child(index);
            QCOMPARE(part != nullptr, index == 0);
        }
        QAccessibleInterface* card = node->child(0)->child(0);
        QVERIFY(card);
        QCOMPARE(card->text(QAccessible::Name), shown().first().name);

        // Behind the loading page the grid is hidden; old indices still answer nothing or a part.
        grid->hide();
        // For a hidden grid index 0 may answer or not; any other index has to give null.
        for (int index = -1; index <= before + 8; ++index)
            QVERIFY(index == 0 || !node->child(index));
        grid->show();
    }

    void everyControlHasAnAccessibleName() {
        // isVisibleTo(root) asks whether a button would show if root did, so it skips those hidden
        // by the page itself. Input fields are checked even when hidden. A failure prints the
        // object name and text to identify the control.
        const auto check = [](QWidget* root) {
            for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
                if (button->isVisibleTo(root))
                    QVERIFY2(!button->accessibleName().isEmpty(),
                             qPrintable(button->objectName() + QLatin1Char(' ') + button->text()));
            for (QLineEdit* edit : root->findChildren<QLineEdit*>())
                QVERIFY2(!edit->accessibleName().isEmpty(), qPrintable(edit->placeholderText()));
        };
        check(store());
        m_fx->navigator()->replace(QStringLiteral("/my-scripts"));
        // Waits for the cards, because their buttons are to be checked as well and do not exist on
        // an empty page.
        QTRY_VERIFY(m_fx->page<MyScriptPage>() && !m_fx->page<MyScriptPage>()->shownScripts().isEmpty());
        check(m_fx->page<MyScriptPage>());
    }

private:
    // Null as long as the page does not exist, which is why init() waits for it before using it.
    ScriptListPage* store() const { return m_fx->page<ScriptListPage>(); }
    AppServices& services() const { return *m_fx->services; }

    // Owns client and server together; held by pointer so that a test can also replace it halfway.
    std::unique_ptr<test::ClientRootFixture> m_fx;
};

QTEST_MAIN(TestCataloguePages)
#include "tst_catalogue_pages.moc"
