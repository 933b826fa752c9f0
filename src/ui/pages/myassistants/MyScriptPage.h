#pragma once

#include "catalogue/ScriptModel.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QWidget>

class QStackedWidget;
class QToolButton;

namespace tarnwick {

struct AppContext;
class AssistantControlProvider;
class CardGrid;
class EmptyStateView;
class LoadErrorView;
class MyAssistCard;
class MyScript;
class MyScriptStateListener;
class ScriptList;
class SearchField;

struct MyScriptPageTimings {
    std::chrono::milliseconds startLock{1000};
    std::chrono::milliseconds deleteLock{2000};
    std::chrono::milliseconds reloadAfterDelete{500};
    // How long a revealed card stays marked.
    std::chrono::milliseconds highlight{1600};
};

// My assistants (route "/my-scripts"): the user's own assistants with their live state, search and
// status filter, and the start and delete flows. While shown it turns state changes into toasts.
class MyScriptPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardHeight = 230;

    MyScriptPage(AppContext& context, MyScript& list, AssistantControlProvider& control, ScriptList* store,
                 MyScriptPageTimings timings = {}, QWidget* parent = nullptr);
    ~MyScriptPage() override;

    // The page is made by the router with the defaults; tests that need other pauses set them here.
    void setTimings(const MyScriptPageTimings& timings) { m_timings = timings; }

    SearchField* searchField() const { return m_search; }
    QToolButton* filterButton() const { return m_filter; }
    QToolButton* refreshButton() const { return m_refresh; }
    CardGrid* grid() const { return m_grid; }
    QStackedWidget* body() const { return m_body; }
    EmptyStateView* emptyView() const { return m_empty; }
    const QList<ScriptModel>& shownScripts() const { return m_shown; }
    MyAssistCard* cardFor(const QString& assistantId);
    // Scrolls the assistant's card into sight and marks it for a moment, as soon as the list shows it;
    // a search or status filter that hides it is cleared. Empty: nothing to show.
    void revealAssistant(const QString& assistantId);
    // The assistant whose card is marked now; empty when none is.
    const QString& highlightedAssistant() const { return m_highlightId; }

    QCoro::Task<> startFlow(ScriptModel script);
    QCoro::Task<> deleteFlow(ScriptModel script);
    QCoro::Task<> chooseFilter();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tryReveal();
    void render();
    void scheduleRender();
    QWidget* makeCard(QWidget* parent);
    void bindCard(QWidget* card, int index);
    void lockFor(QSet<QString>& locks, const QString& id, std::chrono::milliseconds duration);
    void applyTheme();

    AppContext& m_context;
    MyScript& m_list;
    AssistantControlProvider& m_control;
    ScriptList* m_store;
    MyScriptPageTimings m_timings;
    MyScriptStateListener* m_listener;
    SearchField* m_search;
    QToolButton* m_filter;
    QToolButton* m_refresh;
    QStackedWidget* m_body;
    LoadErrorView* m_error;
    EmptyStateView* m_empty;
    CardGrid* m_grid;
    QList<ScriptModel> m_shown;
    QSet<QString> m_startLocks;
    QSet<QString> m_deleteLocks;
    bool m_renderPending = false;
    QString m_revealId;
    // A load ran since the reveal was asked for: a list without the assistant then is final.
    bool m_revealLoadSeen = false;
    QString m_highlightId;
};

} // namespace tarnwick
