/*
 * Shows the catalogue list and turns input into calls on it. The search, tag, sort and direction
 * controls only call ScriptList; its changed signal then schedules a render, which copies the
 * state back into the controls, picks one of four bodies and sets the grid's count. m_shown is the
 * selection taken at the last render, and both bindCard and cardFor index into it. Adding runs as
 * a coroutine, and m_adding keeps its errors out of the page body.
 */
#include "ui/pages/store/ScriptListPage.h"

#include "analytics/AnalyticsService.h"
#include "catalogue/ScriptList.h"
#include "catalogue/TagsProvider.h"
#include "commerce/PurchaseOffer.h"
#include "ui/kit/AppDropDown.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/store/CardGrid.h"
#include "ui/pages/store/CardParts.h"
#include "ui/pages/store/PageStates.h"
#include "ui/pages/store/SearchField.h"
#include "ui/pages/store/ToolCard.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/BreadcrumbNav.h"
#include "ui/shell/Navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {
// These are page indexes in m_body, and the constructor inserts the pages in this same order.
// QStackedWidget appends a page whose index is past the end, so inserting kGrid (3) first would
// put it at 0 and shift the others.
enum BodyIndex { kLoading, kError, kEmpty, kGrid };
const QString kMyScriptsRoute = QStringLiteral("/my-scripts");
} // namespace

// The context and the list are kept by reference and must outlive the page; tags may be null. The
// widgets come first, then the connections, and fillTags and render last, because those two touch
// nearly every widget made above them.
ScriptListPage::ScriptListPage(AppContext& context, ScriptList& list, TagsProvider* tags, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_list(list)
    , m_tags(tags) {
    setObjectName(QStringLiteral("PageBackground"));
    setAttribute(Qt::WA_StyledBackground);
    m_viewTime.start();
    AnalyticsService::reportEvent(QStringLiteral("script_library_view"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new BreadcrumbNav({QStringLiteral("辅助库"), QStringLiteral("所有辅助")}, this));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(24, 20, 24, 0);
    bar->setSpacing(12);
    m_search = new SearchField(QStringLiteral("搜索辅助名称、功能描述、标签、创作者等..."), this);
    m_search->setMinimumWidth(220);
    m_search->setMaximumWidth(480);
    bar->addWidget(m_search, 3);

    m_tag = new AppDropDown(this);
    m_tag->setObjectName(QStringLiteral("TagDropDown"));
    m_tag->setFixedWidth(160);
    m_tag->setPlaceholder(QStringLiteral("标签"));
    m_tag->setAccessibleName(QStringLiteral("标签"));
    auto* filterIcon = new QLabel(m_tag);
    filterIcon->setPixmap(LucideIcons::render(LucideIcons::filter(16), 16, ThemeColors::muted));
    m_tag->setLeading(filterIcon);
    m_tag->setOnChanged([this](const QVariant& value) { m_list.updateTagId(value.toString()); });
    bar->addWidget(m_tag);

    m_sort = new AppDropDown(this);
    m_sort->setObjectName(QStringLiteral("SortDropDown"));
    m_sort->setFixedWidth(160);
    m_sort->setPlaceholder(QStringLiteral("排序"));
    m_sort->setAccessibleName(QStringLiteral("排序"));
    m_sort->setItems({{QStringLiteral("newest"), QStringLiteral("发布时间")},
                      {QStringLiteral("price"), QStringLiteral("价格")}});
    // The button sits in the drop-down's leading slot but has its own click: the list picks the
    // sort field, this button flips the direction.
    m_direction = new QToolButton(m_sort);
    m_direction->setObjectName(QStringLiteral("SortDirection"));
    m_direction->setToolTip(QStringLiteral("切换排序方向"));
    m_direction->setAccessibleName(QStringLiteral("切换排序方向"));
    m_direction->setAutoRaise(true);
    m_direction->setCursor(Qt::PointingHandCursor);
    m_direction->setFixedSize(24, 24);
    m_direction->setIconSize(QSize(18, 18));
    connect(m_direction, &QToolButton::clicked, this, [this] { m_list.toggleSortOrder(); });
    m_sort->setLeading(m_direction);
    m_sort->setOnChanged([this](const QVariant& value) { m_list.updateSort(value.toString()); });
    bar->addWidget(m_sort);

    // Page 0 is the button and page 1 the spinner; renderFilterBar relies on that order. Swapping
    // them inside a stack of fixed size keeps the bar from shifting when loading starts or ends.
    m_refreshStack = new QStackedWidget(this);
    m_refreshStack->setFixedSize(44, 44);
    m_refresh = new QToolButton(m_refreshStack);
    m_refresh->setObjectName(QStringLiteral("RefreshButton"));
    m_refresh->setToolTip(QStringLiteral("刷新"));
    m_refresh->setAccessibleName(QStringLiteral("刷新"));
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->setFixedSize(44, 44);
    m_refresh->setIconSize(QSize(20, 20));
    connect(m_refresh, &QToolButton::clicked, this, [this] {
        // The refresh button asks the server again; reloading alone answers the session's copy.
        if (!m_list.state().isLoading)
            m_list.refresh();
    });
    m_refreshStack->addWidget(m_refresh);
    auto* spinnerBox = new QWidget(m_refreshStack);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    m_refreshSpinner = new Spinner(spinnerBox, 20);
    spinnerLayout->addWidget(m_refreshSpinner, 0, Qt::AlignCenter);
    m_refreshStack->addWidget(spinnerBox);
    bar->addWidget(m_refreshStack);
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
    m_empty->setTexts(QStringLiteral("未找到相关辅助"), QStringLiteral("试试调整筛选条件"));
    m_body->insertWidget(kEmpty, m_empty);
    // The grid gets its cards through two callbacks: makeCard builds and wires a card, bindCard
    // fills it for an index. A card can be bound again to another script, so the wiring must not
    // remember one.
    m_grid = new CardGrid(
        kCardHeight, [this](QWidget* parent) { return makeCard(parent); },
        [this](QWidget* card, int index) { bindCard(card, index); }, m_body);
    m_grid->setObjectName(QStringLiteral("StoreGrid"));
    m_body->insertWidget(kGrid, m_grid);
    column->addWidget(m_body, 1);

    connect(m_search, &SearchField::textChanged, this,
            [this](const QString& text) { m_list.updateKeyword(text); });
    connect(&m_list, &ScriptList::changed, this, &ScriptListPage::scheduleRender);
    const auto applyTheme = [this] {
        m_refresh->setIcon(
            LucideIcons::toIcon(CardIcons::refresh(Theme::instance().colors().secondaryText), 20));
        m_refresh->setStyleSheet(toolButtonStyle());
        updateDirectionIcon();
    };
    connect(&Theme::instance(), &Theme::changed, this, applyTheme);
    // The connection covers later theme changes only; this call gives the refresh and direction
    // buttons their first look.
    applyTheme();

    if (m_tags) {
        connect(m_tags, &TagsProvider::changed, this, &ScriptListPage::fillTags);
        // Called for its effect, not its result: fillTags reads current(), and runs again when the
        // provider reports a change.
        m_tags->tags();
    }
    fillTags();
    render();
}

// The elapsed milliseconds are divided as integers, so 59999 is reported as 59 and a visit shorter
// than a second as 0.
ScriptListPage::~ScriptListPage() {
    AnalyticsService::reportEvent(QStringLiteral("script_library_view"),
                                  {{QStringLiteral("view_duration"), m_viewTime.elapsed() / 1000}});
}

// Rebuilds the whole list, with the entry for all tags first and an empty id as its value. Without
// a provider that entry is the only one. The selection is then set again from the state, so it is
// matched against the new items.
void ScriptListPage::fillTags() {
    QList<DropdownItem> items{{QString(), QStringLiteral("所有标签")}};
    if (m_tags)
        for (const TagModel& tag : m_tags->current())
            items.append({tag.id, tag.name});
    m_tag->setItems(items);
    renderFilterBar();
}

void ScriptListPage::scheduleRender() {
    // Coalesced to one render per turn of the event loop: an add that fails sets and clears the error
    // message in one go, and the body must not flash the error view for it.
    if (m_renderPending)
        return;
    m_renderPending = true;
    QPointer<ScriptListPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before the render, so a change signalled while rendering schedules another pass
        // instead of being dropped.
        self->m_renderPending = false;
        self->render();
    });
}

// Both arrows are drawn at all times: the active one in the text colour, the other muted at half
// opacity. With "asc" the up arrow is strong; any other order makes the down arrow strong.
void ScriptListPage::updateDirectionIcon() {
    const bool ascending = m_list.state().sortOrder == QLatin1String("asc");
    const QColor strong = Theme::instance().colors().text;
    QColor faint = ThemeColors::muted;
    faint.setAlphaF(0.5);
    m_direction->setIcon(LucideIcons::toIcon(
        CardIcons::sortDirection(ascending ? strong : faint, ascending ? faint : strong, 18), 18));
}

// Copies the list state into the controls, so a change made elsewhere shows here too.
// SearchField::setText reports nothing, so writing the keyword back does not call updateKeyword
// again. An unset tag or sort is passed as nullopt, not as an empty value.
void ScriptListPage::renderFilterBar() {
    const ScriptListState& state = m_list.state();
    m_search->setText(state.keyword);
    m_tag->setSelectedValue(state.selectedTagId ? std::optional<QVariant>(*state.selectedTagId)
                                                : std::nullopt);
    m_sort->setSelectedValue(state.selectedSort ? std::optional<QVariant>(*state.selectedSort)
                                                : std::nullopt);
    updateDirectionIcon();
    m_refreshStack->setCurrentIndex(state.isLoading ? 1 : 0);
}

void ScriptListPage::render() {
    renderFilterBar();
    const ScriptListState& state = m_list.state();
    // Taken before the grid's count is set, so a bind the grid then asks for reads the new
    // entries.
    m_shown = m_list.filteredScripts();
    // The order of the tests sets the priority: loading, then error, then empty, then grid. A
    // failed load that leaves no entries therefore shows the retry view and not the hint to change
    // the filters.
    if (state.isLoading) {
        m_body->setCurrentIndex(kLoading);
    } else if (state.errorMessage && m_adding == 0) {
        // While an add is running, an error message does not replace the body: with m_adding at 1
        // the tests go on to the empty view or the grid, and addScript shows the failure as a
        // toast.
        m_body->setCurrentIndex(kError);
    } else if (m_shown.isEmpty()) {
        m_body->setCurrentIndex(kEmpty);
    } else {
        m_body->setCurrentIndex(kGrid);
    }
    // Runs whichever body is in front, so the grid's count matches m_shown even while the grid is
    // hidden.
    m_grid->setCount(static_cast<int>(m_shown.size()));
}

// Wires a card once for its whole life. The handlers take the script from the signal, or from the
// card at that moment, and never from an index, since a later render can put another script at the
// same place.
QWidget* ScriptListPage::makeCard(QWidget* parent) {
    auto* card = new ToolCard(parent);
    // Membership is looked up when the card is tapped, so a script added after the card was bound
    // opens in the user's list instead of being added again.
    connect(card, &ToolCard::tapped, this, [this](const ScriptModel& script) {
        if (m_list.state().myScriptIds.contains(script.id))
            showMine(script.id);
        else
            addScript(script);
    });
    connect(card, &ToolCard::addRequested, this, [this](const ScriptModel& script) { addScript(script); });
    connect(card, &ToolCard::purchaseRequested, this, [this](const ScriptModel& script) {
        if (m_context.navigator)
            m_context.navigator->push(QStringLiteral("/scripts/purchase"), script.id);
    });
    connect(card, &ToolCard::showMineRequested, this, [this, card] { showMine(card->script().id); });
    connect(card, &ToolCard::downloadRequested, this,
            [this](const ScriptModel& script) { addScript(script); });
    connect(card, &ToolCard::favouriteRequested, this, [](const ScriptModel& script) {
        ToastHelper::showSuccess(QStringLiteral("已收藏 ") + script.name);
    });
    connect(card, &ToolCard::shareRequested, this,
            [] { ToastHelper::showWarning(QStringLiteral("功能开发中...")); });
    connect(card, &ToolCard::reportRequested, this,
            [] { ToastHelper::showWarning(QStringLiteral("功能开发中...")); });
    return card;
}

// An index outside the current selection leaves the card as it was.
void ScriptListPage::bindCard(QWidget* card, int index) {
    if (index < 0 || index >= m_shown.size())
        return;
    const ScriptModel& script = m_shown.at(index);
    const bool mine = m_list.state().myScriptIds.contains(script.id) || script.isDownloaded;
    // The catalogue entry knows the price; the user's own entry knows whether it was bought and until when.
    ScriptModel purchase = script;
    const auto own = m_list.state().myScripts.constFind(script.id);
    // The user's status and expiry go into a copy that serves only the purchase decision; the card
    // itself is bound to the unchanged catalogue entry. A script the user does not have keeps the
    // catalogue's values.
    if (own != m_list.state().myScripts.constEnd()) {
        purchase.status = own->status;
        purchase.expireAt = own->expireAt;
    }
    const bool canBuy = purchaseOfferFor(purchase, QDateTime::currentDateTime()) == PurchaseOffer::buy;
    static_cast<ToolCard*>(card)->bind(script, mine, canBuy);
}

// Scrolls first and asks for the card afterwards, so the card is fetched with the grid already at
// that index. Returns null when the id is not in m_shown, for instance because a filter hides it.
ToolCard* ScriptListPage::cardFor(const QString& assistantId) {
    for (int i = 0; i < m_shown.size(); ++i) {
        if (m_shown.at(i).id != assistantId)
            continue;
        m_grid->scrollToIndex(i);
        return static_cast<ToolCard*>(m_grid->cardAt(i));
    }
    return nullptr;
}

// Replaces the current route, where the purchase page is pushed on top of it. Without a navigator
// nothing happens.
void ScriptListPage::showMine(const QString& assistantId) {
    // My assistants opens at that assistant's card.
    if (m_context.navigator)
        m_context.navigator->replace(kMyScriptsRoute, assistantId);
}

// The script is taken by value because the coroutine outlives the signal that started it: a
// reference parameter could dangle once the co_await suspends.
QCoro::Task<> ScriptListPage::addScript(ScriptModel script) {
    QPointer<ScriptListPage> self(this);
    ScriptList* list = &m_list;
    // A count and not a flag, because adds can overlap: with two running, the first to finish
    // leaves it at 1 and the second is still covered.
    ++m_adding;
    const bool added = co_await list->addToMyScripts(script);
    // The page can be destroyed during the wait, so no member may be touched before this check.
    if (!self)
        co_return;
    --m_adding;
    if (added) {
        ToastHelper::showSuccess(QStringLiteral("已添加到我的辅助"));
    } else {
        // The message is copied before clearError removes it. m_adding may already be 0 here, but
        // the scheduled render runs in a later turn of the event loop and finds the error gone. A
        // missing or empty message falls back to the general text.
        const auto message = m_list.state().errorMessage;
        ToastHelper::showError(message && !message->isEmpty() ? *message
                                                              : QStringLiteral("添加失败，请重试"));
        m_list.clearError();
    }
}

} // namespace tarnwick
