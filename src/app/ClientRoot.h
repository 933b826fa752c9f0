#pragma once

#include <functional>
#include <memory>

namespace tarnwick {

class AppServices;
class AssistantWSServer;
class MyApp;
struct UiServices;

// The client's screens over its services, exactly as `main()` starts them: the session and screen state
// holders, then the root screen (window in login mode, tray, shutdown path with the link server) with the
// catalogue pages' state holders, assistant control's presenter and the tray following the running
// assistant. `extend` adds what lives beside the services (the client update hooks of `main()`).
class ClientRoot {
public:
    static std::unique_ptr<MyApp> start(AppServices& services, AssistantWSServer* linkServer,
                                        const std::function<void(UiServices&)>& extend = {});
};

} // namespace tarnwick
