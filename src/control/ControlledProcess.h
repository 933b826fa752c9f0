#pragma once

#include <QDateTime>
#include <QString>

namespace tarnwick {

// A process this client started for an assistant and has not yet seen end. The PID is the launched
// one; the assistant may report its own over the link.
struct ControlledProcess {
    QString assistantId;
    qint64 pid = 0;
    QDateTime startTime;

    friend bool operator==(const ControlledProcess&, const ControlledProcess&) = default;
};

} // namespace tarnwick
