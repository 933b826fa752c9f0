#pragma once

#include "commerce/CommerceTimings.h"
#include "lifecycle/ScriptDownloader.h"
#include "lifecycle/ScriptRepositoryImpl.h"
#include "net/ApiSettings.h"
#include "net/ApiTimings.h"

#include <QString>
#include <memory>

namespace tarnwick {

class AnalyticsApiService;
class AnalyticsQueueLocalDatasource;
class ApiClient;
class AssistantApiService;
class AssistantControlProvider;
class AssistantControlRepositoryImpl;
class AssistantWSServer;
class Auth;
class AuthApiService;
class AuthRepositoryImpl;
class CaptchaApiService;
class ClientApiService;
class CommerceServices;
class ControlStatusSource;
class EventBus;
class FeedbackServices;
class LifecycleControlServices;
class MembershipApiService;
class MyScript;
class Preferences;
class RunningStateFollower;
class ScriptDownloader;
class ScriptLauncher;
class ScriptList;
class ScriptLocalDatasource;
class ScriptRemoteDatasource;
class ScriptRepository;
class ScriptRunning;
class SdkTokenIssuanceService;
class SdkTokenStore;
class SecureDataService;
class SessionListeners;
class SystemConfig;
class TagsProvider;
class TokenManager;
class UserApiService;
class WSServerLink;

// Every duration of the client's network parts (requests, package downloads and their retries, the
// payment status poll); tests shrink them.
struct NetworkTimings {
    ApiTimings api;
    DownloaderTimings downloads;
    ScriptRepositoryTimings repository;
    CommerceTimings payments;
};

// Every long-lived object of the client, built once at start-up in dependency order and destroyed in
// reverse. Slots of the dependency container hand out pointers that share ownership of the whole graph.
struct AppServices {
    AppServices(std::shared_ptr<Preferences> preferences, std::shared_ptr<SecureDataService> secureData,
                ApiSettings apiSettings, QString scriptsDir, NetworkTimings timings = {});
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // The one repository over the assistant-store components that every state holder shares, so that
    // the store and the my-assistants list asking at the same moment share one fetch of the user's list;
    // the latest version code comes from the my-assistants list.
    std::shared_ptr<ScriptRepository> scriptRepository();
    // Builds the session and screen state holders; separate so that tests of the wiring need no session.
    void createStateHolders();

    NetworkTimings networkTimings;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<SecureDataService> secureData;
    std::unique_ptr<TokenManager> tokenManager;
    std::unique_ptr<SdkTokenStore> sdkTokenStore;
    std::unique_ptr<EventBus> eventBus;
    std::unique_ptr<ApiClient> apiClient;
    std::unique_ptr<AuthApiService> authApi;
    std::unique_ptr<AssistantApiService> assistantApi;
    std::unique_ptr<MembershipApiService> membershipApi;
    std::unique_ptr<UserApiService> userApi;
    std::unique_ptr<CaptchaApiService> captchaApi;
    std::unique_ptr<ClientApiService> clientApi;
    std::unique_ptr<AnalyticsApiService> analyticsApi;
    std::unique_ptr<AnalyticsQueueLocalDatasource> analyticsQueue;
    std::unique_ptr<SdkTokenIssuanceService> sdkTokenIssuance;
    std::unique_ptr<AuthRepositoryImpl> authRepository;
    std::unique_ptr<AssistantWSServer> linkServer;
    std::unique_ptr<ScriptRemoteDatasource> scriptRemote;
    std::unique_ptr<ScriptLocalDatasource> scriptLocal;
    std::unique_ptr<ScriptDownloader> downloader;
    std::unique_ptr<ScriptLauncher> launcher;

    // State holders (createStateHolders).
    std::shared_ptr<AssistantControlRepositoryImpl> processes;
    std::unique_ptr<LifecycleControlServices> controlServices;
    std::unique_ptr<WSServerLink> link;
    std::unique_ptr<AssistantControlProvider> control;
    std::unique_ptr<ControlStatusSource> controlStatus;
    std::unique_ptr<MyScript> myScripts;
    std::unique_ptr<ScriptList> scriptList;
    std::unique_ptr<TagsProvider> tags;
    std::unique_ptr<ScriptRunning> scriptRunning;
    std::unique_ptr<RunningStateFollower> runningFollower;
    std::unique_ptr<SystemConfig> systemConfig;
    std::unique_ptr<SessionListeners> sessionListeners;
    std::unique_ptr<Auth> auth;
    std::unique_ptr<CommerceServices> commerce;
    std::unique_ptr<FeedbackServices> feedback;

private:
    std::shared_ptr<ScriptRepository> m_scriptRepository;
};

} // namespace tarnwick
