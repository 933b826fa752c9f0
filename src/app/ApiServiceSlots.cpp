#include "accounts/CaptchaApiService.h"
#include "accounts/MembershipApiService.h"
#include "accounts/UserApiService.h"
#include "app/Providers.h"
#include "net/ApiClient.h"

namespace tarnwick {

namespace {
// The service refers to the client; the deleter's copy of the client pointer keeps it alive as long.
template <typename Service> std::shared_ptr<Service> onBoundClient(ProviderContainer& container) {
    std::shared_ptr<ApiClient> client = container.read(apiClientProvider);
    return std::shared_ptr<Service>(new Service(*client), [client](Service* service) { delete service; });
}
} // namespace

std::shared_ptr<MembershipApiService> makeMembershipApiService(ProviderContainer& container) {
    return onBoundClient<MembershipApiService>(container);
}

std::shared_ptr<UserApiService> makeUserApiService(ProviderContainer& container) {
    return onBoundClient<UserApiService>(container);
}

std::shared_ptr<CaptchaApiService> makeCaptchaApiService(ProviderContainer& container) {
    return onBoundClient<CaptchaApiService>(container);
}

} // namespace tarnwick
