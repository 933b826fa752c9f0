#pragma once

#include "app/ProviderContainer.h"
#include "app/Slot.h"
#include "core/EventBus.h"

namespace tarnwick {

class ApiClient;
class AssistantWSServer;
class AuthRepository;
class CaptchaApiService;
class MembershipApiService;
class UserApiService;
class MemberRepository;
class OrderRepository;
class Preferences;
class ScriptRepository;
class SdkTokenIssuanceService;
class SdkTokenStore;
class TokenManager;
class UserRepository;

std::shared_ptr<AssistantWSServer> makeDefaultLinkServer();
std::shared_ptr<MembershipApiService> makeMembershipApiService(ProviderContainer& container);
std::shared_ptr<UserApiService> makeUserApiService(ProviderContainer& container);
std::shared_ptr<CaptchaApiService> makeCaptchaApiService(ProviderContainer& container);
void stopLinkServer(AssistantWSServer& server);

// Every dependency slot of the client. One line per slot: its name, its default and its lifetime.

inline const Slot<ApiClient> apiClientProvider = requiredSlot<ApiClient>(
    QStringLiteral("apiClientProvider"), QStringLiteral("ApiClient 需要在 main 中注入"));
inline const Slot<AuthRepository> authRepositoryProvider = requiredSlot<AuthRepository>(
    QStringLiteral("authRepositoryProvider"), QStringLiteral("AuthRepository 需要在 main 中注入"));
// A new repository on every read, over the shared assistant-store components.
inline const Slot<ScriptRepository> scriptRepositoryProvider = requiredSlot<ScriptRepository>(
    QStringLiteral("scriptRepositoryProvider"), QStringLiteral("ScriptRepository 需要在 main 中注入"),
    SlotLifetime::PerUse);
inline const Slot<MemberRepository> memberRepositoryProvider = requiredSlot<MemberRepository>(
    QStringLiteral("memberRepositoryProvider"), QStringLiteral("MemberRepository 需要在 main 中注入"));
inline const Slot<OrderRepository> orderRepositoryProvider = requiredSlot<OrderRepository>(
    QStringLiteral("orderRepositoryProvider"), QStringLiteral("OrderRepository 需要在 main 中注入"));
inline const Slot<UserRepository> userRepositoryProvider = requiredSlot<UserRepository>(
    QStringLiteral("userRepositoryProvider"), QStringLiteral("UserRepository 需要在 main 中注入"));
inline const Slot<TokenManager> tokenManagerProvider = requiredSlot<TokenManager>(
    QStringLiteral("tokenManagerProvider"), QStringLiteral("TokenManager 需要在 main 中注入"));
inline const Slot<SdkTokenStore> sdkTokenStoreProvider =
    requiredSlot<SdkTokenStore>(QStringLiteral("sdkTokenStoreProvider"),
                                QStringLiteral("SdkTokenStore 需要在 main / provider_config 中注入"));
inline const Slot<SdkTokenIssuanceService> sdkTokenIssuanceServiceProvider =
    requiredSlot<SdkTokenIssuanceService>(
        QStringLiteral("sdkTokenIssuanceServiceProvider"),
        QStringLiteral("SdkTokenIssuanceService 需要在 main / provider_config 中注入"));
inline const Slot<Preferences> appSharedPreferencesProvider = requiredSlot<Preferences>(
    QStringLiteral("appSharedPreferencesProvider"), QStringLiteral("Preferences 需要在 main 中注入"));

// One link server per container; the container stops it when it is disposed. Start-up binds the
// client's own server so that the launcher and the shutdown path share it.
inline const Slot<AssistantWSServer> assistantWsServerProvider{
    QStringLiteral("assistantWsServerProvider"), [](ProviderContainer& c) {
        auto server = makeDefaultLinkServer();
        c.onDispose([server] { stopLinkServer(*server); });
        return server;
    }};

// API services built on the bound HTTP client; each keeps the client alive while it lives.
inline const Slot<MembershipApiService> membershipApiServiceProvider{
    QStringLiteral("membershipApiServiceProvider"), makeMembershipApiService};
inline const Slot<UserApiService> userApiServiceProvider{QStringLiteral("userApiServiceProvider"),
                                                         makeUserApiService};
inline const Slot<CaptchaApiService> captchaApiServiceProvider{QStringLiteral("captchaApiServiceProvider"),
                                                               makeCaptchaApiService};

// Start-up binds the one shared bus here so the HTTP client and every reader use the same instance.
inline const Slot<EventBus> eventBusProvider{QStringLiteral("eventBusProvider"),
                                             [](ProviderContainer&) { return std::make_shared<EventBus>(); }};

} // namespace tarnwick
