/*
 * Builds and wires the client's object graph in two stages. The constructor makes storage, network
 * and repository objects; createStateHolders() then adds the session, the lists, assistant control
 * and commerce on top of them. The parts refer to each other by reference or raw pointer, so the
 * order of creation and destruction matters. Where two parts need each other, one side gets a
 * lambda that looks the other up through AppServices when it is called.
 */
#include "app/AppServices.h"

#include "accounts/Auth.h"
#include "accounts/AuthApiService.h"
#include "accounts/AuthRepositoryImpl.h"
#include "accounts/CaptchaApiService.h"
#include "accounts/MembershipApiService.h"
#include "accounts/SdkTokenIssuanceService.h"
#include "accounts/SdkTokenStore.h"
#include "accounts/SessionListeners.h"
#include "accounts/UserApiService.h"
#include "analytics/AnalyticsApiService.h"
#include "analytics/AnalyticsQueueLocalDatasource.h"
#include "catalogue/AssistantApiService.h"
#include "catalogue/MyScript.h"
#include "catalogue/ScriptList.h"
#include "catalogue/ScriptLocalDatasource.h"
#include "catalogue/ScriptRemoteDatasource.h"
#include "catalogue/TagsProvider.h"
#include "commerce/CommerceServices.h"
#include "config/ClientApiService.h"
#include "config/SystemConfig.h"
#include "control/AssistantControlProvider.h"
#include "control/ControlStatusSource.h"
#include "control/LifecycleControlServices.h"
#include "control/RunningStateFollower.h"
#include "control/ScriptRunning.h"
#include "control/WSServerLink.h"
#include "core/EventBus.h"
#include "feedback/FeedbackServices.h"
#include "lifecycle/AssistantControlRepositoryImpl.h"
#include "lifecycle/PackageMaintenance.h"
#include "lifecycle/ProcessMonitor.h"
#include "lifecycle/ScriptDownloader.h"
#include "lifecycle/ScriptLauncher.h"
#include "lifecycle/ScriptRepositoryImpl.h"
#include "link/AssistantWSServer.h"
#include "net/ApiClient.h"
#include "net/TokenManager.h"
#include "platform/DeviceUtils.h"
#include "platform/Preferences.h"
#include "platform/SecureDataService.h"

namespace tarnwick {

namespace {
// Tells the user-specific parts of the client who is signed in.
class AppSessionListeners final : public SessionListeners {
public:
    explicit AppSessionListeners(AppServices& app)
        : m_app(app) {}

    // The local store learns the user first, because the repairs scheduled next work through that
    // store. On sign-out the name is empty and no repair is scheduled.
    void setCurrentUser(const std::optional<QString>& userName) override {
        m_app.scriptLocal->setCurrentUser(userName);
        // The package repairs need the user's folder, which is only known once somebody signed in.
        if (userName)
            PackageMaintenance::scheduleRepairs(*m_app.scriptLocal, *m_app.downloader);
    }
    void invalidateUserLists() override {
        m_app.scriptList->loadData();
        m_app.myScripts->loadData();
    }
    void resetUserLists() override {
        m_app.scriptList->resetState();
        m_app.myScripts->resetState();
    }
    void stopRunningScript() override { m_app.scriptRunning->stopScript(); }

private:
    // Not owned. The listeners reach the lists and scriptRunning through it, so they must not be
    // called once those are gone.
    AppServices& m_app;
};
} // namespace

AppServices::AppServices(std::shared_ptr<Preferences> preferences_,
                         std::shared_ptr<SecureDataService> secureData_, ApiSettings apiSettings,
                         QString scriptsDir, NetworkTimings timings)
    : networkTimings(timings)
    , preferences(std::move(preferences_))
    , secureData(std::move(secureData_)) {
    tokenManager = std::make_unique<TokenManager>(*secureData);
    sdkTokenStore = std::make_unique<SdkTokenStore>(*secureData);
    eventBus = std::make_unique<EventBus>();
    // Copied before the next line moves apiSettings into the client; the downloader further down
    // needs the same settings.
    const ApiSettings downloaderSettings = apiSettings;
    apiClient = std::make_unique<ApiClient>(*eventBus, *tokenManager, std::move(apiSettings), timings.api);

    authApi = std::make_unique<AuthApiService>(*apiClient);
    assistantApi = std::make_unique<AssistantApiService>(*apiClient);
    membershipApi = std::make_unique<MembershipApiService>(*apiClient);
    userApi = std::make_unique<UserApiService>(*apiClient);
    captchaApi = std::make_unique<CaptchaApiService>(*apiClient);
    clientApi = std::make_unique<ClientApiService>(*apiClient);
    analyticsApi = std::make_unique<AnalyticsApiService>(*apiClient);
    analyticsQueue = std::make_unique<AnalyticsQueueLocalDatasource>(*preferences);

    sdkTokenIssuance = std::make_unique<SdkTokenIssuanceService>(*authApi, *sdkTokenStore);
    authRepository = std::make_unique<AuthRepositoryImpl>(*authApi, *membershipApi, *preferences,
                                                          *sdkTokenStore, *secureData, *tokenManager);

    linkServer = std::make_unique<AssistantWSServer>();
    scriptRemote = std::make_unique<ScriptRemoteDatasource>(*assistantApi);
    scriptLocal = std::make_unique<ScriptLocalDatasource>(*preferences);
    downloader =
        std::make_unique<ScriptDownloader>(std::move(scriptsDir), downloaderSettings, timings.downloads);
    // The device id is looked up when the launcher calls the lambda, not while the services are
    // being built.
    launcher =
        std::make_unique<ScriptLauncher>(linkServer.get(), [] { return DeviceUtils::instance().deviceId(); });
    PackageMaintenance::scheduleRepairs(*scriptLocal, *downloader);
}

// Resetting a holder that was never created does nothing, so this also works without
// createStateHolders(). What the constructor built is destroyed afterwards, in reverse order of
// declaration.
AppServices::~AppServices() {
    // State holders first: they refer to everything below them.
    feedback.reset();
    commerce.reset();
    // Auth goes before sessionListeners, to which it holds a raw pointer. The lambdas below test
    // `auth` and treat a null one as nobody signed in.
    auth.reset();
    sessionListeners.reset();
    runningFollower.reset();
    // Control is shut down while its link and services still exist, but the object itself stays
    // until controlStatus, which refers to it, is gone.
    if (control)
        control->dispose();
    tags.reset();
    scriptList.reset();
    myScripts.reset();
    // Only now, because myScripts was given a raw pointer to it.
    controlStatus.reset();
    control.reset();
    link.reset();
    controlServices.reset();
    processes.reset();
    scriptRunning.reset();
    systemConfig.reset();
    // Drops this object's share only; the repository dies with its last holder. It refers to
    // scriptRemote, scriptLocal, downloader and userApi, so no holder may outlive them.
    m_scriptRepository.reset();
}

std::shared_ptr<ScriptRepository> AppServices::scriptRepository() {
    // Created on first use, so it also works before createStateHolders(). The repository and
    // myScripts need each other: myScripts takes the repository when built, while the repository
    // looks myScripts up at each call and gets version 0 as long as there is none.
    if (!m_scriptRepository)
        m_scriptRepository = std::make_shared<ScriptRepositoryImpl>(
            *scriptRemote, *scriptLocal, *downloader, *userApi,
            [this](const QString& id) -> qint64 { return myScripts ? myScripts->latestVersionCode(id) : 0; },
            networkTimings.repository);
    return m_scriptRepository;
}

void AppServices::createStateHolders() {
    processes = std::make_shared<AssistantControlRepositoryImpl>(*launcher);
    controlServices = std::make_unique<LifecycleControlServices>(
        *sdkTokenIssuance, processes, linkServer.get(), scriptRepository(), ProcessMonitor::instance());
    link = std::make_unique<WSServerLink>(*linkServer);
    control = std::make_unique<AssistantControlProvider>(*link, *controlServices, *sdkTokenStore,
                                                         *tokenManager, *eventBus);
    controlStatus = std::make_unique<ControlStatusSource>(*control);

    // The page only needs to know that a session exists; the token itself stays in encrypted storage.
    myScripts = std::make_unique<MyScript>(
        scriptRepository(),
        [this] { return auth && auth->state().user ? auth->state().user->id : QString(); },
        controlStatus.get());
    // Set late because of a chain: myScripts needs controlStatus, that needs control, and control
    // needs controlServices.
    controlServices->setUserList(myScripts.get());
    scriptList = std::make_unique<ScriptList>(
        scriptRepository(),
        [this]() -> std::optional<QString> {
            // Auth is created further down, so this can be asked while it is still null. Here
            // nobody signed in is nullopt, whereas myScripts gets an empty string.
            if (auth && auth->state().user)
                return auth->state().user->id;
            return std::nullopt;
        },
        [this] { myScripts->loadData(); });
    tags = std::make_unique<TagsProvider>(scriptRepository());

    scriptRunning = std::make_unique<ScriptRunning>();
    runningFollower = std::make_unique<RunningStateFollower>(
        *control, *scriptRunning, [this](const QString& id) -> std::optional<QString> {
            if (const auto script = myScripts->findScriptById(id))
                return script->name;
            return std::nullopt;
        });
    systemConfig = std::make_unique<SystemConfig>(*clientApi);

    // The listeners come before Auth, which takes their raw pointer. The lists and scriptRunning
    // they forward to already exist, so Auth can call them from the start.
    sessionListeners = std::make_unique<AppSessionListeners>(*this);
    auth = std::make_unique<Auth>(*authRepository, *eventBus, apiClient.get(), sessionListeners.get());

    CommerceHooks hooks;
    hooks.timings = networkTimings.payments;
    hooks.reloadUserAssistants = [this] {
        myScripts->loadData();
        scriptList->loadMyScripts();
    };
    hooks.findInCatalogue = [this](const QString& id) -> std::optional<ScriptModel> {
        // Searches just the entries the list holds at this moment; an assistant that is not among
        // them gives nullopt.
        for (const ScriptModel& script : scriptList->state().scripts)
            if (script.id == id)
                return script;
        return std::nullopt;
    };
    hooks.scriptDetail = [this](QString id) -> QCoro::Task<Result<ScriptModel>> {
        // The local shared pointer keeps the repository alive across the wait. `this` is used only
        // before it, since a lambda's captures live in the closure and not in the coroutine frame.
        const auto repository = scriptRepository();
        co_return co_await repository->getScriptDetail(id);
    };
    commerce = std::make_unique<CommerceServices>(*apiClient, *auth, std::move(hooks));

    // Back from an outage, the lists that failed meanwhile load again without a restart.
    QObject::connect(&apiClient->networkStatus(), &NetworkStatus::restored, scriptList.get(), [this] {
        // Without a user nothing is reloaded, and a list without an error is left alone. With
        // scriptList as context the connection ends when that list is destroyed, which happens
        // before myScripts goes.
        if (!auth || !auth->state().user)
            return;
        if (scriptList->state().errorMessage)
            scriptList->loadData();
        if (myScripts->state().errorMessage)
            myScripts->loadData();
    });
    feedback = std::make_unique<FeedbackServices>(*apiClient, *preferences);
}

} // namespace tarnwick
