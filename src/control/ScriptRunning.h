#pragma once

#include "control/ControlTimings.h"
#include "control/RunningAssistState.h"

#include <QObject>
#include <QTimer>
#include <optional>

namespace tarnwick {

// The one assistant the tray shows as running, with a running-time counter that ticks once a second.
// It tracks a single assistant even when several run.
class ScriptRunning : public QObject {
    Q_OBJECT
public:
    explicit ScriptRunning(RunningTimings timings = {}, QObject* parent = nullptr);

    const std::optional<RunningAssistState>& state() const { return m_state; }

    // False when an assistant is already tracked.
    bool markAsRunning(const QString& scriptId, const QString& scriptName);
    // Clears the record whichever assistant stopped.
    void stopScript();

    // The tray tooltip for a record or for none.
    static QString trayTooltip(const std::optional<RunningAssistState>& state);

signals:
    // Emitted after every replacement, the tick included; the tray follows it.
    void changed();

private:
    void tick();

    RunningTimings m_timings;
    std::optional<RunningAssistState> m_state;
    QTimer m_timer;
};

} // namespace tarnwick
