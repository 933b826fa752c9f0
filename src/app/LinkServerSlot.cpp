/*
 * Creates the fallback link server, and stops a server by blocking until its asynchronous stop
 * finishes.
 */
#include "app/Providers.h"
#include "link/AssistantWSServer.h"

namespace tarnwick {

std::shared_ptr<AssistantWSServer> makeDefaultLinkServer() {
    return std::make_shared<AssistantWSServer>();
}

void stopLinkServer(AssistantWSServer& server) {
    QCoro::waitFor(server.stop());
}

} // namespace tarnwick
