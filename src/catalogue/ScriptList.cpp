/*
 * Holds the script store's state as one value and announces changes to it through changed(). Each
 * updater copies m_state, edits the copy and hands it to setState(), so listeners see no half-made
 * edit. Loading runs in coroutines that fetch the user's own entries first and the catalogue
 * second. After a wait they check that the object is still alive and that m_generation is the one
 * they began with, then start from the current m_state, because filters may have changed in the
 * meantime.
 */
#include "catalogue/ScriptList.h"

#include "core/AppLogger.h"

#include <QPointer>
#include <QTimer>

namespace tarnwick {

ScriptList::ScriptList(std::shared_ptr<ScriptRepository> repository, UserIdProvider currentUserId,
                       std::function<void()> reloadMyScripts, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_currentUserId(std::move(currentUserId))
    , m_reloadMyScripts(std::move(reloadMyScripts)) {}

// The load is queued, so the caller gets the state as it stands before isLoading is set. The
// reference points at m_state and shows later changes too.
const ScriptListState& ScriptList::build() {
    QPointer<ScriptList> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->loadData();
    });
    return m_state;
}

void ScriptList::setState(ScriptListState state) {
    // An equal state emits nothing, so setting the same keyword twice notifies listeners once.
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit changed();
}

// Overwrites the flag in both directions: an entry whose id has left the set is cleared again.
void ScriptList::markOwned(QList<ScriptModel>& scripts, const QSet<QString>& ids) {
    for (ScriptModel& s : scripts)
        s.isDownloaded = ids.contains(s.id);
}

QCoro::Task<> ScriptList::loadMyScripts() {
    QPointer<ScriptList> self(this);
    // This shared_ptr copy keeps the repository alive during the wait even if the list is
    // destroyed.
    const auto repository = m_repository;
    const quint64 generation = m_generation;
    const auto mine = co_await repository->getMyScripts();
    // A failure is dropped silently and the ids from an earlier load stay, so loadData() still
    // goes on to the catalogue.
    if (!self || self->m_generation != generation || mine.isFailure())
        co_return;
    ScriptListState next = self->m_state;
    next.myScriptIds.clear();
    next.myScripts.clear();
    for (const ScriptModel& s : mine.value()) {
        next.myScriptIds.insert(s.id);
        next.myScripts.insert(s.id, s);
    }
    markOwned(next.scripts, next.myScriptIds);
    self->setState(std::move(next));
}

QCoro::Task<> ScriptList::loadData() {
    QPointer<ScriptList> self(this);
    const auto repository = m_repository;
    const quint64 generation = m_generation;
    // Loading from the start: until the user's own list is in, an empty store would read "nothing found".
    ScriptListState loading = m_state;
    loading.isLoading = true;
    loading.errorMessage.reset();
    setState(std::move(loading));
    co_await loadMyScripts();
    if (!self || self->m_generation != generation)
        co_return;

    const auto list = co_await repository->getScriptList();
    if (!self || self->m_generation != generation)
        co_return;
    ScriptListState next = self->m_state;
    next.isLoading = false;
    if (list.isSuccess()) {
        // Scripts are replaced only on success; after a failure the previous list stays next to
        // the error message. The new entries then need their ownership flags set from the ids.
        next.scripts = list.value();
        markOwned(next.scripts, next.myScriptIds);
    } else {
        AppLogger::error(QStringLiteral("loadData: 加载失败 - ") + list.failure()->message());
        next.errorMessage = list.failure()->message();
    }
    self->setState(std::move(next));
}

ScriptSelection ScriptList::filteredScripts() const {
    return m_filter.select(m_state.scripts,
                          {m_state.keyword, m_state.selectedTagId, m_state.selectedSort, m_state.sortOrder});
}

QCoro::Task<bool> ScriptList::addToMyScripts(ScriptModel script) {
    QPointer<ScriptList> self(this);
    const std::optional<QString> userId = m_currentUserId ? m_currentUserId() : std::nullopt;
    if (!userId || userId->isEmpty()) {
        ScriptListState next = m_state;
        next.errorMessage = QStringLiteral("用户未登录");
        setState(std::move(next));
        co_return false;
    }
    const auto repository = m_repository;
    const quint64 generation = m_generation;
    const auto added = co_await repository->addToMyScripts(*userId, script.id);
    // After a reset the caller still learns the server's outcome, but the new session's state is
    // left alone.
    if (!self || self->m_generation != generation)
        co_return added.isSuccess();
    ScriptListState next = self->m_state;
    if (added.isFailure()) {
        AppLogger::error(QStringLiteral("添加到我的辅助失败: ") + added.failure()->message());
        next.errorMessage = added.failure()->message();
        self->setState(std::move(next));
        co_return false;
    }
    next.myScriptIds.insert(script.id);
    for (ScriptModel& s : next.scripts) {
        if (s.id == script.id)
            s.isDownloaded = true;
    }
    self->setState(std::move(next));
    // Runs on a later event loop turn, with this object as context, so the call is dropped if the
    // list is destroyed first.
    if (self->m_reloadMyScripts)
        QTimer::singleShot(0, self.data(), self->m_reloadMyScripts);
    co_return true;
}

void ScriptList::updateKeyword(const QString& keyword) {
    ScriptListState next = m_state;
    next.keyword = keyword;
    setState(std::move(next));
}

void ScriptList::updateTagId(const std::optional<QString>& tagId) {
    ScriptListState next = m_state;
    next.selectedTagId = tagId;
    setState(std::move(next));
}

void ScriptList::updateSort(const std::optional<QString>& sortBy) {
    ScriptListState next = m_state;
    next.selectedSort = sortBy;
    setState(std::move(next));
}

void ScriptList::toggleSortOrder() {
    ScriptListState next = m_state;
    // Anything other than "asc" turns into "asc", so the default "desc" goes to "asc" and then
    // back.
    next.sortOrder = next.sortOrder == QLatin1String("asc") ? QStringLiteral("desc") : QStringLiteral("asc");
    setState(std::move(next));
}

void ScriptList::clearError() {
    ScriptListState next = m_state;
    next.errorMessage.reset();
    setState(std::move(next));
}

QCoro::Task<> ScriptList::refresh() {
    m_repository->invalidateCatalogue();
    co_await loadData();
}

void ScriptList::resetState() {
    // Raised before setState(), so a load started by a changed() listener already belongs to the
    // new generation. The fresh state also clears the filter choices.
    ++m_generation;
    m_repository->invalidateCatalogue();
    setState(ScriptListState{});
}

} // namespace tarnwick
