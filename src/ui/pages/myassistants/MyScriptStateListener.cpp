/*
 * Compares the assistant control state with the one last seen and turns the differences into
 * toasts and analytics events. The constructor stores the current state as the baseline and
 * subscribes to changes; onChanged then moves that baseline forward and looks at one assistant id
 * at a time. Forced delistings are gathered during that walk and acted on after it, because the
 * reaction touches the control state and the list the walk relies on.
 */
#include "ui/pages/myassistants/MyScriptStateListener.h"

#include "analytics/AnalyticsService.h"
#include "catalogue/MyScript.h"
#include "control/AssistantControlProvider.h"
#include "core/AssistantErrorCodes.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"

#include <QDateTime>
#include <QSet>
#include <QTimer>

namespace tarnwick {

namespace {
constexpr auto kShort = std::chrono::milliseconds(2000);
constexpr auto kLong = std::chrono::milliseconds(3000);
} // namespace

// Starting from the current state means that assistants already running when the listener is made
// are not announced as newly started.
MyScriptStateListener::MyScriptStateListener(AssistantControlProvider& control, MyScript& list,
                                             QObject* parent)
    : QObject(parent)
    , m_control(control)
    , m_list(list)
    , m_previous(control.state()) {
    connect(&m_control, &AssistantControlProvider::changed, this, &MyScriptStateListener::onChanged);
}

// The listener is the timer's context object, so a toast still waiting when the listener is
// destroyed is dropped.
void MyScriptStateListener::toast(const QString& text, std::chrono::milliseconds duration,
                                  const QColor& color) {
    // Shown after the control state machine's own notice for the same change, which it raises right after
    // changing the state: the page's words are the ones that stay.
    QTimer::singleShot(0, this, [text, duration, color] { ToastHelper::show(text, duration, color); });
}

void MyScriptStateListener::onChanged() {
    // A copy, because m_previous is overwritten before the comparison starts.
    const AssistantControlState previous = m_previous;
    const AssistantControlState next = m_control.state();
    // Reactions below change the control state again; they must compare with this state, not re-run.
    m_previous = next;
    // Ids come from both states, and the set keeps an assistant present in both from being handled
    // twice.
    QSet<QString> ids(previous.statuses.keyBegin(), previous.statuses.keyEnd());
    for (auto it = next.statuses.keyBegin(); it != next.statuses.keyEnd(); ++it)
        ids.insert(*it);
    QStringList forcedOffline;
    for (const QString& id : std::as_const(ids)) {
        // An assistant with no status in the new state gives no toast and no event.
        const auto after = next.statusOf(id);
        if (!after)
            continue;
        // An assistant without an earlier status counts as idle, so one that first appears as
        // starting is compared as a change from idle.
        const AssistantControlStatus before = previous.statusOf(id).value_or(IdleStatus{});
        if (before == *after)
            continue;

        if (holds<StartingStatus>(before) && holds<RunningStatus>(*after)) {
            // The event carries the version from the list entry, so a started assistant that is
            // not in the list gets neither toast nor event.
            if (const auto script = m_list.findScriptById(id)) {
                toast(QStringLiteral("✓ 辅助启动成功"), kShort, ThemeColors::success);
                const auto& running = std::get<RunningStatus>(*after);
                AnalyticsService::reportEvent(
                    QStringLiteral("script_start_success"),
                    {{QStringLiteral("script_id"), id},
                     {QStringLiteral("start_time"), running.startTime.toMSecsSinceEpoch()},
                     {QStringLiteral("version"), script->version}});
            }
        }
        // The earlier status must not be idle, otherwise an old error code would be announced
        // again when another field of the idle status changes. The status's own text wins; the
        // code's general message fills in when that text is missing or empty.
        if (const auto* idle = std::get_if<IdleStatus>(&*after);
            idle && idle->lastErrorCode && !holds<IdleStatus>(before)) {
            QString message = idle->lastError.value_or(QString());
            if (message.isEmpty())
                message = AssistantErrorCodes::messageFor(idle->lastErrorCode);
            toast(message, kLong, ThemeColors::error);
        }
        const bool wasActive =
            holds<StoppingStatus>(before) || holds<RunningStatus>(before) || holds<StartingStatus>(before);
        const auto* stopped = std::get_if<StoppedStatus>(&*after);
        // Past this point there are only changes from starting, running or stopping to stopped.
        if (!wasActive || !stopped)
            continue;
        // In seconds: a running assistant brings its own count, or 0 when it has none. One stopped
        // while starting is measured by the wall clock, held at 0 in case the clock was set back.
        // From stopping the value stays 0.
        qint64 duration = 0;
        if (const auto* running = std::get_if<RunningStatus>(&before))
            duration = running->durationSeconds.value_or(0);
        else if (const auto* starting = std::get_if<StartingStatus>(&before))
            duration = std::max<qint64>(0, starting->startTime.secsTo(QDateTime::currentDateTime()));
        const QString reason = stopped->stopReason.value_or(QString());
        if (reason == QLatin1String("FORCE_OFFLINE")) {
            toast(QStringLiteral("⚠️ 该辅助已被强制下架"), kLong, ThemeColors::warning);
            AnalyticsService::reportEvent(QStringLiteral("script_force_offline_received"),
                                          {{QStringLiteral("assistant_id"), id}});
            forcedOffline << id;
        } else if (reason == QLatin1String("SCRIPT_CRASH")) {
            toast(QStringLiteral("💥 辅助已崩溃，请重新启动"), kLong, ThemeColors::error);
            AnalyticsService::reportEvent(QStringLiteral("script_stop_success"),
                                          {{QStringLiteral("script_id"), id},
                                           {QStringLiteral("duration"), duration},
                                           {QStringLiteral("stop_reason"), QStringLiteral("script_crash")}});
        } else {
            toast(QStringLiteral("✓ 辅助已停止"), kShort, ThemeColors::success);
            AnalyticsService::reportEvent(
                QStringLiteral("script_stop_success"),
                {{QStringLiteral("script_id"), id},
                 {QStringLiteral("duration"), duration},
                 {QStringLiteral("stop_reason"), reason.isEmpty() ? QStringLiteral("unknown") : reason}});
        }
    }
    // If the cleanup makes the provider signal a change at once, onChanged runs nested inside this
    // loop; it compares with the already updated m_previous, and this call's local copies are not
    // disturbed.
    for (const QString& id : std::as_const(forcedOffline)) {
        m_control.forceOfflineCleanup(id);
        m_list.removeScript(id);
    }
}

} // namespace tarnwick
