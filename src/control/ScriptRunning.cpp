/*
 * Holds at most one record and pairs it with a timer: marking fills the record and starts the
 * ticks, stopping clears both, and listeners hear of each change through changed().
 */
#include "control/ScriptRunning.h"

#include "core/AppLogger.h"

namespace tarnwick {

ScriptRunning::ScriptRunning(RunningTimings timings, QObject* parent)
    : QObject(parent)
    , m_timings(timings) {
    m_timer.setInterval(m_timings.tick);
    connect(&m_timer, &QTimer::timeout, this, &ScriptRunning::tick);
}

bool ScriptRunning::markAsRunning(const QString& scriptId, const QString& scriptName) {
    // A second mark is refused even for the same id, so the first record keeps its running
    // duration.
    if (m_state) {
        AppLogger::info(QStringLiteral("已有辅助正在运行: ") + m_state->scriptName);
        return false;
    }
    m_state = RunningAssistState{.scriptId = scriptId, .scriptName = scriptName};
    m_timer.start();
    emit changed();
    return true;
}

void ScriptRunning::stopScript() {
    m_timer.stop();
    if (!m_state)
        return;
    m_state.reset();
    emit changed();
}

QString ScriptRunning::trayTooltip(const std::optional<RunningAssistState>& state) {
    return state ? state->trayText() : QStringLiteral("星梭工坊 - 点击打开客户端");
}

void ScriptRunning::tick() {
    if (!m_state) {
        m_timer.stop();
        return;
    }
    RunningAssistState next = *m_state;
    // Counts ticks, not measured time: three ticks add three seconds whatever interval
    // m_timings.tick sets.
    next.duration += std::chrono::seconds(1);
    m_state = next;
    emit changed();
}

} // namespace tarnwick
