#pragma once

#include "core/Clock.h"
#include "core/Result.h"
#include "lifecycle/LaunchedProcess.h"

#include <QPointer>
#include <functional>
#include <memory>

namespace tarnwick {

class AssistantWSServer;

// Starts assistant packages detached, with the environment through which they find the local link:
// KIVO_WS_URL (only while the link server listens), KIVO_DEVICE_ID (only when known), PYTHONUTF8=1 and
// no_proxy / NO_PROXY extended by the loopback names (an assistant that follows the proxy environment
// must still reach the link directly),
// and the single argument "--assistant-id=<id>".
class ScriptLauncher {
public:
    using DeviceIdProvider = std::function<QString()>;

    ScriptLauncher(AssistantWSServer* linkServer, DeviceIdProvider deviceId,
                   std::shared_ptr<ProcessBackend> backend = ProcessBackend::createDefault(),
                   const Clock& clock = Clock::system());

    // Whether a file exists at the path; an error while checking counts as no.
    bool exists(const QString& path) const;
    Result<LaunchedProcess> launchDetached(const QString& assistantId, const QString& executablePath);

    // The child's environment: the client's own plus the link variables.
    QProcessEnvironment childEnvironment() const;

    ProcessBackend& backend() { return *m_backend; }

private:
    QPointer<AssistantWSServer> m_linkServer;
    DeviceIdProvider m_deviceId;
    std::shared_ptr<ProcessBackend> m_backend;
    const Clock& m_clock;
};

} // namespace tarnwick
