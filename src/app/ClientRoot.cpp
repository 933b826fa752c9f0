/*
 * Turns a constructed AppServices into the running root screen: it creates the state holders,
 * collects pointers to them in UiServices and starts MyApp with that set. The pointers own
 * nothing, so `services` must outlive the returned object.
 */
#include "app/ClientRoot.h"

#include "accounts/Auth.h"
#include "accounts/AuthRepositoryImpl.h"
#include "app/AppServices.h"
#include "catalogue/TagsProvider.h"
#include "lifecycle/ScriptDownloader.h"
#include "net/ApiClient.h"
#include "platform/DeviceUtils.h"
#include "ui/MyApp.h"

namespace tarnwick {

std::unique_ptr<MyApp> ClientRoot::start(AppServices& services, AssistantWSServer* linkServer,
                                         const std::function<void(UiServices&)>& extend) {
    // Must come first: the state holder pointers copied below are null until this has run.
    services.createStateHolders();
    UiServices ui;
    ui.preferences = services.preferences.get();
    ui.auth = services.auth.get();
    ui.authRepository = services.authRepository.get();
    ui.captchaApi = services.captchaApi.get();
    ui.userApi = services.userApi.get();
    ui.systemConfig = services.systemConfig.get();
    ui.commerce = services.commerce.get();
    ui.feedback = services.feedback.get();
    ui.deviceUtils = &DeviceUtils::instance();
    ui.linkServer = linkServer;
    ui.scriptList = services.scriptList.get();
    ui.tags = services.tags.get();
    ui.myScripts = services.myScripts.get();
    ui.control = services.control.get();
    ui.scriptRunning = services.scriptRunning.get();
    ui.networkStatus = &services.apiClient->networkStatus();
    // Captures `services` by reference and looks up the client and downloader when called,
    // skipping one that is already gone.
    ui.closeNetwork = [&services] {
        if (services.apiClient)
            services.apiClient->close();
        if (services.downloader)
            services.downloader->close();
    };
    // Runs before MyApp is given `ui`, so that what it adds is there from the start.
    if (extend)
        extend(ui);
    auto root = std::make_unique<MyApp>(ui);
    root->start();
    return root;
}

} // namespace tarnwick
