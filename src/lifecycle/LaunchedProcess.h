#pragma once

#include "platform/process/ProcessBackend.h"

#include <QDateTime>
#include <QString>

namespace tarnwick {

// One start of an assistant: the assistant's own process (it is started directly, not via a shell).
struct LaunchedProcess {
    QString assistantId;
    qint64 pid = 0;
    StartedProcess process;
    QDateTime startTime; // taken right after the launch returned

    friend bool operator==(const LaunchedProcess& a, const LaunchedProcess& b) {
        return a.assistantId == b.assistantId && a.pid == b.pid && a.process.pid == b.process.pid &&
               a.process.handle == b.process.handle && a.startTime == b.startTime;
    }
};

} // namespace tarnwick
