/*
 * Holds the page's script list, search keyword, status filter and load state in one value, and
 * emits a change signal when that value differs. Loads and edits copy the state, alter the copy
 * and hand it to setState(). The visible list is not stored: filteredScripts() derives it on
 * request from the state and the control's live statuses. Loads and starts are coroutines, so the
 * object may be reset or destroyed while they wait, and they check for that on resuming.
 */
#include "catalogue/MyScript.h"

#include "core/AppLogger.h"

#include <QPointer>
#include <QTimer>

namespace tarnwick {

namespace {

// Why assistant control turned a start down, from the status it left.
QString refusalText(const std::optional<AssistantStatusView>& status) {
    // A missing status is handled as idle, and so ends at the general message at the bottom.
    switch (status ? status->activity : AssistantActivity::idle) {
    case AssistantActivity::updating:
        return QStringLiteral("辅助正在更新中，请稍候");
    case AssistantActivity::deleting:
        return QStringLiteral("正在删除中，请稍候...");
    case AssistantActivity::stopping:
        return QStringLiteral("辅助正在停止，请稍后再启动");
    case AssistantActivity::idle:
    case AssistantActivity::stopped:
        if (status && status->lastError)
            return *status->lastError;
        break;
    case AssistantActivity::starting:
    case AssistantActivity::running:
        break;
    }
    return QStringLiteral("辅助已在运行中，请先停止后再启动");
}

} // namespace

MyScript::MyScript(std::shared_ptr<ScriptRepository> repository, AccessTokenProvider accessToken,
                   AssistantStatusSource* control, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_accessToken(std::move(accessToken))
    , m_control(control) {}

// Returns the current state at once and leaves the load to the event loop, so the caller has its
// reference before the first change signal of that load.
const MyScriptState& MyScript::build() {
    QPointer<MyScript> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->loadData();
    });
    return m_state;
}

void MyScript::setState(MyScriptState state) {
    // An equal state emits nothing, so repeating the same search does not make listeners redraw.
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit changed();
}

QCoro::Task<> MyScript::loadData() {
    // One load at a time: a second call returns without waiting for the first.
    if (m_state.isLoading)
        co_return;
    QPointer<MyScript> self(this);
    // The local copy of the shared pointer keeps the repository alive through the wait, even if
    // this object goes away.
    const auto repository = m_repository;
    const quint64 generation = m_generation;
    MyScriptState loading = m_state;
    loading.isLoading = true;
    loading.errorMessage.reset();
    setState(std::move(loading));

    const auto result = co_await repository->getMyScripts();
    // self is tested first because the generation can be read only while the object exists.
    if (!self || self->m_generation != generation)
        co_return;
    // Copied afresh after the wait, so a keyword or filter set meanwhile survives. On failure the
    // earlier scripts stay beside the error message.
    MyScriptState next = self->m_state;
    next.isLoading = false;
    if (result.isSuccess()) {
        next.scripts = result.value();
    } else {
        AppLogger::error(QStringLiteral("loadData: 加载失败 - ") + result.failure()->message());
        next.errorMessage = result.failure()->message();
    }
    self->setState(std::move(next));
}

QCoro::Task<> MyScript::refresh() {
    MyScriptState next = m_state;
    next.searchKeyword.clear();
    next.currentFilter = ScriptFilter::all;
    setState(std::move(next));
    co_await loadData();
}

void MyScript::search(const QString& text) {
    MyScriptState next = m_state;
    next.searchKeyword = text;
    // Search and filter replace each other: each setter clears what the other one set.
    next.currentFilter = ScriptFilter::all;
    setState(std::move(next));
}

void MyScript::filter(ScriptFilter filter) {
    MyScriptState next = m_state;
    next.currentFilter = filter;
    next.searchKeyword.clear();
    setState(std::move(next));
}

QList<ScriptModel> MyScript::filteredScripts() const {
    QList<ScriptModel> out;
    const QString keyword = m_state.searchKeyword.toLower();
    for (const ScriptModel& s : m_state.scripts) {
        if (m_state.currentFilter != ScriptFilter::all) {
            const auto status = m_control ? m_control->statusOf(s.id) : std::nullopt;
            const bool idleOrStopped = status && (status->activity == AssistantActivity::idle ||
                                                  status->activity == AssistantActivity::stopped);
            bool keep = false;
            switch (m_state.currentFilter) {
            case ScriptFilter::notStarted:
                // An assistant without a status counts as not started but not as stopped; an idle
                // or stopped one passes both filters.
                keep = !status || idleOrStopped;
                break;
            case ScriptFilter::running:
                keep = status && status->activity == AssistantActivity::running;
                break;
            case ScriptFilter::stopped:
                keep = idleOrStopped;
                break;
            case ScriptFilter::offline:
                // Read from the entry itself, so this filter works without a control.
                keep = s.isOffline || s.isForceOffline;
                break;
            case ScriptFilter::all:
                keep = true;
                break;
            }
            if (!keep)
                continue;
        }
        if (!keyword.isEmpty() && !s.name.toLower().contains(keyword) && !s.id.toLower().contains(keyword))
            continue;
        out.append(s);
    }
    return out;
}

std::optional<ScriptModel> MyScript::findScriptById(const QString& id) const {
    for (const ScriptModel& s : m_state.scripts) {
        if (s.id == id)
            return s;
    }
    return std::nullopt;
}

qint64 MyScript::latestVersionCode(const QString& id) const {
    const auto s = findScriptById(id);
    return s ? s->latestVersionCode : 0;
}

QCoro::Task<std::optional<QString>> MyScript::startScript(QString id) {
    if (m_starting) {
        AppLogger::info(QStringLiteral("正在启动中，忽略重复请求: ") + id);
        co_return QStringLiteral("正在启动中，请稍候");
    }
    const QString token = m_accessToken ? m_accessToken() : QString();
    if (token.isEmpty())
        co_return QStringLiteral("用户未登录");
    const auto script = findScriptById(id);
    if (!script) {
        AppLogger::warning(QStringLiteral("[MyScript] startScript: 辅助不在列表中: ") + id);
        co_return QStringLiteral("辅助信息缺失，请刷新列表后重试");
    }
    if (!m_control)
        co_return QStringLiteral("启动失败");
    QPointer<MyScript> self(this);
    AssistantStatusSource* control = m_control;
    // Set only after the checks above, so their early returns cannot leave it on. It covers the
    // whole list: while one assistant starts, a request for another is turned down too.
    m_starting = true;
    const bool attempted = co_await control->start(*script);
    if (self)
        self->m_starting = false;
    // Uses the local pointer and the coroutine's own id, since this object may be gone by now.
    const auto status = control->statusOf(id);
    if (!attempted)
        co_return refusalText(status);
    // The start was attempted, yet the assistant is idle again, so it counts as failed.
    if (status && status->activity == AssistantActivity::idle)
        co_return status->lastError.value_or(QStringLiteral("启动失败"));
    co_return std::nullopt;
}

void MyScript::removeScript(const QString& id) {
    AppLogger::info(QStringLiteral("[MyScript] 强制下架，从列表移除辅助: ") + id);
    MyScriptState next = m_state;
    next.scripts.removeIf([&](const ScriptModel& s) { return s.id == id; });
    setState(std::move(next));
}

void MyScript::resetState() {
    // Raised before the state is cleared. Clearing also drops the loading flag, so a new load can
    // begin while an old one still waits; the old one then sees another number and leaves the new
    // state alone.
    ++m_generation;
    m_repository->invalidateCatalogue();
    setState(MyScriptState{});
}

} // namespace tarnwick
