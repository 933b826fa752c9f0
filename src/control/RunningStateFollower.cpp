/*
 * Keeps the tray's running assistant in step with assistant control by comparing snapshots. Each
 * changed signal compares the new state with the one remembered from last time, id by id, and
 * turns transitions into markAsRunning or stopScript calls. The first snapshot is taken at
 * construction, so an assistant already running by then is not marked.
 */
#include "control/RunningStateFollower.h"

#include "control/AssistantControlProvider.h"
#include "control/ScriptRunning.h"

#include <QSet>

namespace tarnwick {

RunningStateFollower::RunningStateFollower(AssistantControlProvider& control, ScriptRunning& running,
                                           NameLookup nameOf, QObject* parent)
    : QObject(parent)
    , m_control(control)
    , m_running(running)
    , m_nameOf(std::move(nameOf))
    , m_previous(control.state()) {
    connect(&m_control, &AssistantControlProvider::changed, this, &RunningStateFollower::onChanged);
}

void RunningStateFollower::onChanged() {
    const AssistantControlState next = m_control.state();
    // Ids from both snapshots are joined, since an entry that was removed exists only in the
    // previous one.
    QSet<QString> ids(m_previous.statuses.keyBegin(), m_previous.statuses.keyEnd());
    for (auto it = next.statuses.keyBegin(); it != next.statuses.keyEnd(); ++it)
        ids.insert(*it);
    for (const QString& id : std::as_const(ids)) {
        const AssistantControlStatus before = m_previous.statusOf(id).value_or(IdleStatus{});
        const AssistantControlStatus after = next.statusOf(id).value_or(IdleStatus{});
        if (holds<StartingStatus>(before) && holds<RunningStatus>(after)) {
            // An assistant whose name cannot be found is not marked.
            if (const auto name = m_nameOf(id))
                m_running.markAsRunning(id, *name);
        }
        const bool wasActive =
            holds<StartingStatus>(before) || holds<RunningStatus>(before) || holds<StoppingStatus>(before);
        const bool isOver = holds<StoppedStatus>(after) || holds<IdleStatus>(after);
        if (wasActive && isOver)
            m_running.stopScript();
        // A deleted assistant that was stopped without a report (no link) takes its record with it.
        const bool deleted = holds<DeletingStatus>(before) && !next.statusOf(id);
        if (deleted && m_running.state() && m_running.state()->scriptId == id)
            m_running.stopScript();
    }
    // Stored only after the loop, which still needs the old snapshot for every id.
    m_previous = next;
}

} // namespace tarnwick
