/*
 * Shows the user's assistants in a searchable, filterable grid and runs the start, delete and
 * filter flows. Changes in the list or in the control provider go through scheduleRender() to
 * render(), which takes a snapshot of the filtered scripts; the grid's callbacks then bind cards
 * by index into that snapshot. Card signals start coroutines, and their locks are kept here by
 * assistant id, so they survive a card being bound to another script. A request to reveal an
 * assistant stays pending until the data is loaded and the grid is visible.
 */
#include "ui/pages/myassistants/MyScriptPage.h"

#include "analytics/AnalyticsService.h"
#include "catalogue/MyScript.h"
#include "catalogue/ScriptList.h"
#include "control/AssistantControlProvider.h"
#include "core/AssistantErrorCodes.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/myassistants/MyAssistCard.h"
#include "ui/pages/myassistants/MyScriptDialogs.h"
#include "ui/pages/myassistants/MyScriptStateListener.h"
#include "ui/pages/store/CardGrid.h"
#include "ui/pages/store/CardParts.h"
#include "ui/pages/store/PageStates.h"
#include "ui/pages/store/SearchField.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/BreadcrumbNav.h"
#include "ui/shell/Navigator.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace tarnwick {

namespace {
// The values are the page indexes in the body stack, so the constructor must insert the pages in
// this order.
enum BodyIndex { kLoading, kError, kEmpty, kGrid };

// The button shows just an icon, so the tip also serves as its accessible name.
QToolButton* iconButton(QWidget* parent, const QString& name, const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(44, 44);
    button->setIconSize(QSize(20, 20));
    return button;
}

// An assistant without a status counts as idle, so a first start is not refused.
bool isIdleOrStopped(const std::optional<AssistantControlStatus>& status) {
    return !status || holds<IdleStatus>(*status) || holds<StoppedStatus>(*status);
}
} // namespace

// The page goes on using the list and the control provider after construction, so both must
// outlive it. The store may be null.
MyScriptPage::MyScriptPage(AppContext& context, MyScript& list, AssistantControlProvider& control,
                           ScriptList* store, MyScriptPageTimings timings, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_list(list)
    , m_control(control)
    , m_store(store)
    , m_timings(timings) {
    setObjectName(QStringLiteral("PageBackground"));
    setAttribute(Qt::WA_StyledBackground);
    m_listener = new MyScriptStateListener(control, list, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new BreadcrumbNav({QStringLiteral("我的"), QStringLiteral("我的辅助")}, this));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(24, 20, 24, 0);
    bar->setSpacing(12);
    m_search = new SearchField(QStringLiteral("搜索辅助名称、功能描述、标签、创作者等..."), this);
    m_search->setMinimumWidth(220);
    m_search->setMaximumWidth(480);
    bar->addWidget(m_search, 3);
    m_filter = iconButton(this, QStringLiteral("FilterButton"), QStringLiteral("筛选"));
    connect(m_filter, &QToolButton::clicked, this, [this] { chooseFilter(); });
    bar->addWidget(m_filter);
    m_refresh = iconButton(this, QStringLiteral("RefreshButton"), QStringLiteral("刷新"));
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_list.refresh(); });
    bar->addWidget(m_refresh);
    bar->addStretch(1);
    column->addLayout(bar);

    m_body = new QStackedWidget(this);
    auto* loading = new QWidget(m_body);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(loading, 32), 0, Qt::AlignCenter);
    m_body->insertWidget(kLoading, loading);
    m_error = new LoadErrorView(m_body);
    connect(m_error, &LoadErrorView::retryRequested, this, [this] { m_list.loadData(); });
    m_body->insertWidget(kError, m_error);
    m_empty = new EmptyStateView(m_body);
    m_body->insertWidget(kEmpty, m_empty);
    // The grid creates cards through the first callback and fills them through the second, which
    // looks the index up in m_shown.
    m_grid = new CardGrid(
        kCardHeight, [this](QWidget* parent) { return makeCard(parent); },
        [this](QWidget* card, int index) { bindCard(card, index); }, m_body);
    m_grid->setObjectName(QStringLiteral("MyScriptGrid"));
    // Lets eventFilter() notice when the grid is shown or resized, which a pending reveal waits
    // for.
    m_grid->installEventFilter(this);
    m_body->insertWidget(kGrid, m_grid);
    column->addWidget(m_body, 1);

    // Typing just passes the text to the list; render() writes the list's keyword back into the
    // field, so the list remains the source of the text.
    connect(m_search, &SearchField::textChanged, this, [this](const QString& text) { m_list.search(text); });
    connect(&m_list, &MyScript::changed, this, &MyScriptPage::scheduleRender);
    connect(&m_control, &AssistantControlProvider::changed, this, &MyScriptPage::scheduleRender);
    connect(&Theme::instance(), &Theme::changed, this, &MyScriptPage::applyTheme);
    applyTheme();
    render();
}

MyScriptPage::~MyScriptPage() = default;

void MyScriptPage::applyTheme() {
    const ThemeColors& c = Theme::instance().colors();
    // The filter icon takes the primary colour while a filter other than "all" is active, which is
    // why render() calls this too and not just a theme change.
    const bool filtered = m_list.state().currentFilter != ScriptFilter::all;
    m_filter->setIcon(
        LucideIcons::toIcon(LucideIcons::filter(20), 20, filtered ? ThemeColors::primary : c.secondaryText));
    m_refresh->setIcon(LucideIcons::toIcon(CardIcons::refresh(c.secondaryText), 20));
    const QString style = toolButtonStyle();
    // This runs on each render, and setting a style sheet makes Qt restyle the widget, so an
    // unchanged one is skipped. Both buttons get the same text together, so testing one is enough.
    if (m_filter->styleSheet() != style) {
        m_filter->setStyleSheet(style);
        m_refresh->setStyleSheet(style);
    }
}

// Merges bursts of changes: the first sets the flag and queues a render, and later ones return
// until it has run. Three signals in one pass of the event loop thus cost one render.
void MyScriptPage::scheduleRender() {
    if (m_renderPending)
        return;
    m_renderPending = true;
    QPointer<MyScriptPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before rendering, so that a change raised during render() queues another pass
        // and is not lost.
        self->m_renderPending = false;
        self->render();
    });
}

void MyScriptPage::render() {
    const MyScriptState& state = m_list.state();
    m_search->setText(state.searchKeyword);
    m_refresh->setEnabled(!state.isLoading);
    applyTheme();
    // The snapshot is replaced before the grid learns the new count; bindCard() guards against
    // indexes from the old one.
    m_shown = m_list.filteredScripts();
    // The order sets the priority: loading hides an earlier error, and an error hides whatever
    // scripts are there.
    if (state.isLoading) {
        m_body->setCurrentIndex(kLoading);
    } else if (state.errorMessage) {
        m_body->setCurrentIndex(kError);
    } else if (m_shown.isEmpty()) {
        if (!state.searchKeyword.isEmpty())
            m_empty->setTexts(QStringLiteral("没有找到匹配的辅助"),
                              QStringLiteral("请尝试使用其他关键词搜索"));
        else
            m_empty->setTexts(QStringLiteral("暂无已下载的辅助"),
                              QStringLiteral("去辅助库添加你需要的辅助吧"));
        m_body->setCurrentIndex(kEmpty);
    } else {
        m_body->setCurrentIndex(kGrid);
    }
    // The count is set even while another page is showing, and before tryReveal(), which scrolls
    // to an index of the new snapshot.
    m_grid->setCount(static_cast<int>(m_shown.size()));
    tryReveal();
}

// Replaces a reveal still pending. Clearing the flag means an unknown id is not given up until a
// load has been seen after this request.
void MyScriptPage::revealAssistant(const QString& assistantId) {
    m_revealId = assistantId;
    m_revealLoadSeen = false;
    tryReveal();
}

bool MyScriptPage::eventFilter(QObject* watched, QEvent* event) {
    // The grid knows its rows only once it has its size; the reveal waits until the grid handled it.
    if (watched == m_grid && !m_revealId.isEmpty() &&
        (event->type() == QEvent::Show || event->type() == QEvent::Resize))
        QTimer::singleShot(0, this, &MyScriptPage::tryReveal);
    // The event is passed on, so the grid still handles it itself.
    return QWidget::eventFilter(watched, event);
}

// Can be called at any time: it acts when its conditions hold and otherwise leaves the id pending
// for the next render or grid event.
void MyScriptPage::tryReveal() {
    if (m_revealId.isEmpty())
        return;
    const MyScriptState& state = m_list.state();
    if (state.isLoading) {
        // Remembers that a load took place, so that an id still absent afterwards can be dropped
        // as unknown.
        m_revealLoadSeen = true;
        return;
    }
    const auto shown = std::find_if(m_shown.cbegin(), m_shown.cend(),
                                    [this](const ScriptModel& s) { return s.id == m_revealId; });
    if (shown == m_shown.cend()) {
        // Here "hidden" means the list has the assistant but the snapshot does not. Resetting the
        // filter keeps the id pending for a later call, while an id that is absent after a load is
        // dropped so that it is not searched for again.
        const bool hidden = std::any_of(state.scripts.cbegin(), state.scripts.cend(),
                                        [this](const ScriptModel& s) { return s.id == m_revealId; });
        if (hidden && (state.currentFilter != ScriptFilter::all || !state.searchKeyword.isEmpty()))
            m_list.filter(ScriptFilter::all);
        else if (!hidden && m_revealLoadSeen)
            m_revealId.clear();
        return;
    }
    if (!m_grid->isVisible() || m_body->currentWidget() != m_grid)
        return;
    // The pending id is taken before the grid is touched, so a nested call finds nothing left to
    // reveal.
    const QString id = std::exchange(m_revealId, QString());
    m_grid->scrollToIndex(static_cast<int>(shown - m_shown.cbegin()));
    m_highlightId = id;
    m_grid->rebindVisible();
    // The timer ends just its own highlight. If A is revealed and then B before A's time is up,
    // A's timer sees a different id and leaves B highlighted.
    QTimer::singleShot(m_timings.highlight, this, [this, id] {
        if (m_highlightId != id)
            return;
        m_highlightId.clear();
        m_grid->rebindVisible();
    });
}

QWidget* MyScriptPage::makeCard(QWidget* parent) {
    auto* card = new MyAssistCard(parent);
    // The returned task is discarded here and for deletion: a QCoro task starts at once and
    // carries on without its handle.
    connect(card, &MyAssistCard::startRequested, this,
            [this](const ScriptModel& script) { startFlow(script); });
    connect(card, &MyAssistCard::deleteRequested, this,
            [this](const ScriptModel& script) { deleteFlow(script); });
    connect(card, &MyAssistCard::purchaseRequested, this, [this](const ScriptModel& script) {
        if (m_context.navigator)
            m_context.navigator->push(QStringLiteral("/scripts/purchase"), script.id);
    });
    return card;
}

void MyScriptPage::bindCard(QWidget* card, int index) {
    // An index can be out of date: if the snapshot shrinks from 8 to 5 before the grid has the new
    // count, a request for 6 is ignored.
    if (index < 0 || index >= m_shown.size())
        return;
    const ScriptModel& script = m_shown.at(index);
    // The cast holds because makeCard() is the grid's card factory and creates this type.
    auto* myCard = static_cast<MyAssistCard*>(card);
    myCard->bind(script, m_control.statusOf(script.id), m_startLocks.contains(script.id),
                 m_deleteLocks.contains(script.id));
    // Set on each bind in both directions, or a reused card would keep the highlight of the
    // assistant it showed before.
    myCard->setHighlighted(!m_highlightId.isEmpty() && script.id == m_highlightId);
}

// Scrolls as a side effect: the row is brought into view before its card is asked for. An id that
// is not in the snapshot, such as a filtered one, gives null.
MyAssistCard* MyScriptPage::cardFor(const QString& assistantId) {
    for (int i = 0; i < m_shown.size(); ++i) {
        if (m_shown.at(i).id != assistantId)
            continue;
        m_grid->scrollToIndex(i);
        return static_cast<MyAssistCard*>(m_grid->cardAt(i));
    }
    return nullptr;
}

// The set must be a member of this page, because the timer keeps a pointer to it and uses it after
// checking that the page still exists. The lock ends by time alone, whatever the work it covers is
// doing.
void MyScriptPage::lockFor(QSet<QString>& locks, const QString& id, std::chrono::milliseconds duration) {
    locks.insert(id);
    scheduleRender();
    QPointer<MyScriptPage> self(this);
    QSet<QString>* set = &locks;
    QTimer::singleShot(duration, this, [self, set, id] {
        if (!self)
            return;
        set->remove(id);
        self->scheduleRender();
    });
}

// Takes the script by value, since the card that sent it may be bound to another one while the
// coroutine is suspended. The lock is held for the whole start plus the lock time: a start that
// takes 2 s followed by a 1 s lock time blocks for 3 s.
QCoro::Task<> MyScriptPage::startFlow(ScriptModel script) {
    const QString id = script.id;
    if (m_startLocks.contains(id))
        co_return;
    m_startLocks.insert(id);
    scheduleRender();
    // The page may be destroyed during the await, so members are reached through this guard
    // afterwards.
    QPointer<MyScriptPage> self(this);
    MyScript* list = &m_list;
    AssistantControlProvider* control = &m_control;
    AnalyticsService::reportEvent(QStringLiteral("script_start_click"),
                                  {{QStringLiteral("script_id"), id},
                                   {QStringLiteral("script_name"), script.name},
                                   {QStringLiteral("timestamp"), QDateTime::currentMSecsSinceEpoch()}});
    std::optional<QString> message;
    // A start that would be refused (the assistant is busy) is said so instead of "正在启动".
    if (!isIdleOrStopped(control->statusOf(id)))
        message = QStringLiteral("辅助正在运行或处理中，请稍候");
    else
        message = co_await list->startScript(id);
    if (!self)
        co_return;
    if (!message) {
        ToastHelper::showSuccess(QStringLiteral("正在启动 ") + script.name + QStringLiteral("..."));
    } else {
        // The code comes from the idle status the assistant fell back to. Without one the event
        // reports the general start failure and the message is toasted here.
        std::optional<int> code;
        if (const auto status = control->statusOf(id))
            if (const auto* idle = std::get_if<IdleStatus>(&*status))
                code = idle->lastErrorCode;
        AnalyticsService::reportEvent(
            QStringLiteral("script_start_fail"),
            {{QStringLiteral("script_id"), id},
             {QStringLiteral("error_code"), code.value_or(AssistantErrorCodes::kStartFailed)},
             {QStringLiteral("error_message"), *message}});
        // With a code the state listener has shown the message already.
        if (!code)
            ToastHelper::showError(*message);
    }
    // Reached after success and failure alike, so the lock does not stay behind on either path.
    QTimer::singleShot(m_timings.startLock, this, [self, id] {
        if (!self)
            return;
        self->m_startLocks.remove(id);
        self->scheduleRender();
    });
}

QCoro::Task<> MyScriptPage::deleteFlow(ScriptModel script) {
    const QString id = script.id;
    if (m_deleteLocks.contains(id))
        co_return;
    // Locked before the checks, so a refused click also blocks repeats for the lock time and does
    // not pile up warnings or dialogs.
    lockFor(m_deleteLocks, id, m_timings.deleteLock);
    if (holds<DeletingStatus>(m_control.statusOf(id))) {
        ToastHelper::showWarning(QStringLiteral("正在删除中，请稍候..."));
        co_return;
    }
    // Refusal needs a purchase, an expiry date and time left. A permanent purchase has no expiry
    // date and goes on to deletion, as does one that expires at this very moment.
    if (script.status == ScriptStatus::purchased && script.expireAt &&
        *script.expireAt > QDateTime::currentDateTime()) {
        if (m_context.window)
            (new CannotDeleteDialog(m_context.window, script.name))->open();
        // Also ends the flow when there is no window to show the dialog in, so the deletion is
        // refused either way.
        co_return;
    }
    QPointer<MyScriptPage> self(this);
    AssistantControlProvider* control = &m_control;
    co_await control->deleteAssistant(id);
    if (!self)
        co_return;
    // The reload waits for a set delay after the deletion call returns, and the page may close
    // meanwhile, hence the second check. The store keeps its own list of the user's scripts and is
    // reloaded as well when there is one.
    QTimer::singleShot(m_timings.reloadAfterDelete, this, [self] {
        if (!self)
            return;
        self->m_list.loadData();
        if (self->m_store)
            self->m_store->loadMyScripts();
    });
}

QCoro::Task<> MyScriptPage::chooseFilter() {
    if (!m_context.window)
        co_return;
    QPointer<MyScriptPage> self(this);
    const auto choice = co_await ScriptFilterDialog::ask(m_context.window, m_list.state().currentFilter);
    // Cancelling gives no choice and leaves the filter as it was. The page is tested first,
    // because m_list is reached through it.
    if (self && choice)
        m_list.filter(*choice);
}

} // namespace tarnwick
