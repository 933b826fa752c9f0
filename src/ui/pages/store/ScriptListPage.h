#pragma once

#include "catalogue/ScriptFilterService.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QWidget>

class QStackedWidget;
class QToolButton;

namespace tarnwick {

struct AppContext;
class AppDropDown;
class CardGrid;
class EmptyStateView;
class LoadErrorView;
class ScriptList;
class SearchField;
class Spinner;
class TagsProvider;
class ToolCard;

// The store (route "/scripts"): the filter bar over the catalogue grid. Everything it shows comes from
// the catalogue list state; it changes nothing except through it.
class ScriptListPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardHeight = 280;

    ScriptListPage(AppContext& context, ScriptList& list, TagsProvider* tags, QWidget* parent = nullptr);
    ~ScriptListPage() override;

    SearchField* searchField() const { return m_search; }
    AppDropDown* tagDropDown() const { return m_tag; }
    AppDropDown* sortDropDown() const { return m_sort; }
    QToolButton* sortDirectionButton() const { return m_direction; }
    QToolButton* refreshButton() const { return m_refresh; }
    CardGrid* grid() const { return m_grid; }
    QStackedWidget* body() const { return m_body; }
    LoadErrorView* errorView() const { return m_error; }
    EmptyStateView* emptyView() const { return m_empty; }
    // A copy of the entries the grid shows, in its order.
    QList<ScriptModel> shownScripts() const { return m_shown.toList(); }
    // The card of a shown assistant, scrolled into sight.
    ToolCard* cardFor(const QString& assistantId);

    QCoro::Task<> addScript(ScriptModel script);

private:
    void scheduleRender();
    void render();
    void renderFilterBar();
    void fillTags();
    void showMine(const QString& assistantId);
    void bindCard(QWidget* card, int index);
    QWidget* makeCard(QWidget* parent);
    void updateDirectionIcon();

    AppContext& m_context;
    ScriptList& m_list;
    TagsProvider* m_tags;
    QElapsedTimer m_viewTime;
    SearchField* m_search;
    AppDropDown* m_tag;
    AppDropDown* m_sort;
    QToolButton* m_direction;
    QToolButton* m_refresh;
    Spinner* m_refreshSpinner;
    QStackedWidget* m_refreshStack;
    QStackedWidget* m_body;
    LoadErrorView* m_error;
    EmptyStateView* m_empty;
    CardGrid* m_grid;
    ScriptSelection m_shown;
    bool m_renderPending = false;
    int m_adding = 0;
};

} // namespace tarnwick
