/*
 * Builds one AppServices graph and turns its members into overrides that a ProviderContainer later
 * resolves. Value overrides point into the graph and co-own it as a whole, so it lives as long as
 * the container or a reader holds one of them. Factory overrides keep only a weak reference and
 * look into the graph when their slot is read, so commerce may still be absent while the overrides
 * are made.
 */
#include "app/ProviderConfig.h"

#include "accounts/AuthRepositoryImpl.h"
#include "accounts/SdkTokenIssuanceService.h"
#include "accounts/SdkTokenStore.h"
#include "app/AppServices.h"
#include "app/Providers.h"
#include "catalogue/ScriptRepository.h"
#include "commerce/CommerceServices.h"
#include "commerce/OrderRepositoryImpl.h"
#include "core/AppLogger.h"
#include "core/LogSanitizer.h"
#include "link/AssistantWSServer.h"
#include "net/ApiClient.h"
#include "net/TokenManager.h"
#include "platform/Preferences.h"
#include "platform/SecureDataService.h"

namespace tarnwick {

namespace {
// Uses the aliasing constructor of shared_ptr: the result points at `member` but shares the
// reference count of `graph`. Releasing it never deletes the member alone; the last owner frees
// the whole graph.
template <typename T> std::shared_ptr<T> shareFrom(const std::shared_ptr<AppServices>& graph, T* member) {
    return std::shared_ptr<T>(graph, member);
}
} // namespace

ProviderOverrides ProviderConfig::createProviderOverrides(std::shared_ptr<Preferences> preferences,
                                                          std::shared_ptr<SecureDataService> secureData,
                                                          ApiSettings apiSettings, QString scriptsDir,
                                                          std::shared_ptr<AppServices>* graphOut,
                                                          NetworkTimings timings) {
    // Logged first because apiSettings is moved from in the next statement.
    AppLogger::debug(
        QStringLiteral("[Main] API 地址: %1").arg(LogSanitizer::sanitizeUrl(apiSettings.baseUrl)));

    auto graph = std::make_shared<AppServices>(std::move(preferences), std::move(secureData),
                                               std::move(apiSettings), std::move(scriptsDir), timings);
    if (graphOut)
        *graphOut = graph;
    std::weak_ptr<AppServices> weakGraph = graph;
    // Binding the link server replaces its default factory, so the stop hook which that factory
    // registers is not installed, and disposing the container does not stop this server.
    return {
        overrideWithValue(apiClientProvider, shareFrom(graph, graph->apiClient.get())),
        overrideWithValue(authRepositoryProvider, std::static_pointer_cast<AuthRepository>(
                                                      shareFrom(graph, graph->authRepository.get()))),
        overrideWithFactory(scriptRepositoryProvider,
                            [weakGraph](ProviderContainer&) -> std::shared_ptr<ScriptRepository> {
                                // Runs on each read, as the slot is per-use; once the graph is
                                // gone the reader gets a null pointer, not an exception.
                                const auto g = weakGraph.lock();
                                return g ? g->scriptRepository() : nullptr;
                            }),
        overrideWithFactory(memberRepositoryProvider,
                            [weakGraph](ProviderContainer&) -> std::shared_ptr<MemberRepository> {
                                const auto g = weakGraph.lock();
                                // A throw here leaves nothing cached in the container, so a later
                                // read succeeds once commerce exists. After that the shared slot
                                // keeps the instance and this check does not run again.
                                if (!g || !g->commerce)
                                    throw UnboundSlotError(
                                        QStringLiteral("MemberRepository 需要在 main 中注入"));
                                return std::shared_ptr<MemberRepository>(g, &g->commerce->memberRepository());
                            }),
        overrideWithFactory(orderRepositoryProvider,
                            [weakGraph](ProviderContainer&) -> std::shared_ptr<OrderRepository> {
                                const auto g = weakGraph.lock();
                                if (!g || !g->commerce)
                                    throw UnboundSlotError(
                                        QStringLiteral("OrderRepository 需要在 main 中注入"));
                                return std::shared_ptr<OrderRepository>(g, &g->commerce->orderRepository());
                            }),
        overrideWithValue(eventBusProvider, shareFrom(graph, graph->eventBus.get())),
        overrideWithValue(tokenManagerProvider, shareFrom(graph, graph->tokenManager.get())),
        overrideWithValue(sdkTokenStoreProvider, shareFrom(graph, graph->sdkTokenStore.get())),
        overrideWithValue(sdkTokenIssuanceServiceProvider, shareFrom(graph, graph->sdkTokenIssuance.get())),
        overrideWithValue(assistantWsServerProvider, shareFrom(graph, graph->linkServer.get())),
    };
}

} // namespace tarnwick
