/*
 * Decides, without keeping any state, how status reports and reconnect events change an
 * assistant's mirror and control status. Everything needed, including the current time, comes in
 * as arguments, and the caller has to store what is returned. The reconnect functions build on
 * each other: a heartbeat time-out saves the state and disconnect time in the mirror, and a
 * regained or cleaned-up connection reads them back.
 */
#include "control/LinkEventRules.h"

namespace tarnwick {

bool LinkEventRules::isStale(const std::optional<AssistantStatusMirror>& mirror,
                             const StatusReportMessage& report) {
    // With a last update at 1000, a report stamped 999 is stale and one stamped 1000 is not.
    // Without a mirror, nothing is stale.
    return mirror && report.timestamp < mirror->lastUpdateTime;
}

AssistantStatusMirror LinkEventRules::mirrorFromReport(const StatusReportMessage& report,
                                                       const std::optional<AssistantStatusMirror>& previous) {
    // Starts from an empty mirror, so a duration or session missing from this report is not
    // carried over from the previous one.
    AssistantStatusMirror mirror;
    mirror.state = report.state;
    mirror.sessionId = report.sessionId;
    mirror.startTime = report.startTime;
    mirror.duration = report.duration;
    mirror.remainingTime = report.remainingTime;
    mirror.lastUpdateTime = report.timestamp;
    mirror.isOffline = report.state == PurpleState::Offline;
    mirror.processId = report.processId;
    if (previous) {
        mirror.preReconnectState = previous->preReconnectState;
        mirror.disconnectedAt = previous->disconnectedAt;
    }
    return mirror;
}

LinkEventRules::ReportOutcome LinkEventRules::mapReport(const StatusReportMessage& report,
                                                        const std::optional<AssistantControlStatus>& current,
                                                        const std::optional<ProcessFacts>& process,
                                                        const QDateTime& now) {
    const qint64 pid = process ? process->pid : 0;
    // An unknown or invalid start time becomes now, so a running status always gets a usable
    // start. The PID is the launched one; the report's own processId goes only into the mirror.
    const QDateTime startTime = process && process->startTime.isValid() ? process->startTime : now;
    switch (report.state) {
    case PurpleState::NotStarted:
        return {IdleStatus{}, true};
    case PurpleState::Running:
        return {RunningStatus{pid, startTime, report.duration, report.remainingTime}, false};
    case PurpleState::Reconnecting: {
        // Running time is kept from the current status while the link reconnects, instead of being
        // taken from the report. If the current status is not running, both values stay empty.
        RunningStatus running{pid, startTime, std::nullopt, std::nullopt};
        if (holds<RunningStatus>(current)) {
            const auto& previous = std::get<RunningStatus>(*current);
            running.durationSeconds = previous.durationSeconds;
            running.remainingSeconds = previous.remainingSeconds;
        }
        return {running, false};
    }
    case PurpleState::Stopping:
        return {StoppingStatus{now}, false};
    case PurpleState::Stopped:
        return {StoppedStatus{now, report.reason}, true};
    case PurpleState::Updating:
        return {UpdatingStatus{.startTime = now, .phase = UpdatePhase::downloading}, false};
    case PurpleState::Offline:
    case PurpleState::Validating:
        break;
    }
    // Offline and Validating end here with no new status and no clean-up, so the control status
    // stays as it is.
    return {};
}

std::optional<AssistantStatusMirror>
LinkEventRules::onHeartbeatTimeout(const std::optional<AssistantStatusMirror>& mirror,
                                   const ReconnectEvent& event) {
    if (!mirror)
        return std::nullopt;
    switch (mirror->state) {
    case PurpleState::Reconnecting:
    case PurpleState::NotStarted:
    case PurpleState::Stopped:
    case PurpleState::Offline:
        return std::nullopt;
    default:
        break;
    }
    // Saves the state being left, so that onRegained can restore it.
    return mirror->copyWith(PurpleState::Reconnecting, std::optional<PurpleState>(mirror->state),
                            std::optional<qint64>(event.disconnectedAt));
}

std::optional<LinkEventRules::RegainOutcome>
LinkEventRules::onRegained(const std::optional<AssistantStatusMirror>& mirror, const ReconnectEvent& event,
                           qint64 nowMs) {
    if (!mirror || mirror->state != PurpleState::Reconnecting)
        return std::nullopt;
    // The mirror's own disconnect time wins over the event's. Disconnected at 1000 and regained at
    // 6000 gives a duration of 5000 ms. Without a saved state, Running is assumed.
    const qint64 disconnectedAt = mirror->disconnectedAt.value_or(event.disconnectedAt);
    const qint64 regainedAt = event.regainedAt.value_or(nowMs);
    const PurpleState restored = mirror->preReconnectState.value_or(PurpleState::Running);
    return RegainOutcome{mirror->copyWith(restored, std::optional<PurpleState>(), std::optional<qint64>()),
                         restored, regainedAt - disconnectedAt};
}

std::optional<LinkEventRules::DeadConnectionOutcome>
LinkEventRules::onDeadConnectionCleaned(const std::optional<AssistantStatusMirror>& mirror,
                                        const ReconnectEvent& event, qint64 nowMs, qint64 defaultTimeoutMs) {
    // Unlike onRegained, a missing mirror does not end the function: a fresh NotStarted mirror is
    // made for it below.
    if (mirror && mirror->state != PurpleState::Reconnecting)
        return std::nullopt;
    const qint64 disconnectedAt =
        mirror && mirror->disconnectedAt ? *mirror->disconnectedAt : event.disconnectedAt;
    const qint64 cleanedAt = event.regainedAt.value_or(nowMs);
    AssistantStatusMirror next;
    if (mirror) {
        next =
            mirror->copyWith(PurpleState::NotStarted, std::optional<PurpleState>(), std::optional<qint64>());
    } else {
        next.state = PurpleState::NotStarted;
        next.lastUpdateTime = cleanedAt;
    }
    // A disconnect time below 1 counts as unknown. 0 gives the default time-out, while 10000 with
    // a clean-up at 75000 gives 65000 ms.
    const qint64 timeout = disconnectedAt < 1 ? defaultTimeoutMs : cleanedAt - disconnectedAt;
    return DeadConnectionOutcome{next, timeout};
}

QString LinkEventRules::lowerStateName(PurpleState state) {
    return purpleStateToJson(state).toLower();
}

} // namespace tarnwick
