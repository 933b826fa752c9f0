#pragma once

#include "control/AssistantControlStatus.h"
#include "link/AssistantStatusMirror.h"
#include "link/ReconnectEvent.h"
#include "link/StatusReportMessage.h"

#include <QDateTime>
#include <optional>

namespace tarnwick {

// The pure decisions behind the reactions to link input: which reports count, what they do to the mirror
// and the control status, and what the link's reconnect events do to the mirror.
class LinkEventRules {
public:
    // What the client launched for an assistant, as far as the rules need it.
    struct ProcessFacts {
        qint64 pid = 0;
        QDateTime startTime;
    };

    struct ReportOutcome {
        // The new control status, or none when the report leaves it as it is.
        std::optional<AssistantControlStatus> status;
        // The process record is dropped (the assistant said it ended).
        bool cleanUpProcess = false;
    };

    struct RegainOutcome {
        AssistantStatusMirror mirror;
        PurpleState restoredState;
        qint64 reconnectDurationMs;
    };

    struct DeadConnectionOutcome {
        AssistantStatusMirror mirror;
        qint64 timeoutDurationMs;
    };

    // A report older than the last accepted one is dropped; an equal timestamp is accepted.
    static bool isStale(const std::optional<AssistantStatusMirror>& mirror,
                        const StatusReportMessage& report);

    // The mirror after an accepted report; the reconnect bookkeeping is taken over from the previous one.
    static AssistantStatusMirror mirrorFromReport(const StatusReportMessage& report,
                                                  const std::optional<AssistantStatusMirror>& previous);

    static ReportOutcome mapReport(const StatusReportMessage& report,
                                   const std::optional<AssistantControlStatus>& current,
                                   const std::optional<ProcessFacts>& process, const QDateTime& now);

    // The mirror after 60 s of silence, or none when nothing changes (no mirror, already reconnecting, or
    // a state in which the assistant does not run).
    static std::optional<AssistantStatusMirror>
    onHeartbeatTimeout(const std::optional<AssistantStatusMirror>& mirror, const ReconnectEvent& event);

    // None when there is nothing to restore (no mirror or one that is not reconnecting).
    static std::optional<RegainOutcome> onRegained(const std::optional<AssistantStatusMirror>& mirror,
                                                   const ReconnectEvent& event, qint64 nowMs);

    // None when the mirror shows the assistant came back in another state.
    static std::optional<DeadConnectionOutcome>
    onDeadConnectionCleaned(const std::optional<AssistantStatusMirror>& mirror, const ReconnectEvent& event,
                            qint64 nowMs, qint64 defaultTimeoutMs);

    // "running" for analytics.
    static QString lowerStateName(PurpleState state);
};

} // namespace tarnwick
