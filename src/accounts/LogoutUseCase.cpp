/*
 * Passes the sign-out straight to the repository and hands its result back unchanged.
 */
#include "accounts/LogoutUseCase.h"

namespace tarnwick {

LogoutUseCase::LogoutUseCase(AuthRepository& repository)
    : m_repository(repository) {}

QCoro::Task<VoidResult> LogoutUseCase::operator()() {
    co_return co_await m_repository.logout();
}

} // namespace tarnwick
