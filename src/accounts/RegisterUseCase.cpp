/*
 * Runs the local checks in order and returns at the first failure, so the repository is asked to
 * register only a name and password that passed both.
 */
#include "accounts/RegisterUseCase.h"

#include "core/Validators.h"

namespace tarnwick {

RegisterUseCase::RegisterUseCase(AuthRepository& repository)
    : m_repository(repository) {}

QCoro::Task<Result<UserModel>> RegisterUseCase::operator()(QString username, QString password) {
    if (const auto failure = Validators::validateUsername(username).toFailure())
        co_return *failure;
    if (const auto failure = Validators::validatePassword(password).toFailure())
        co_return *failure;
    co_return co_await m_repository.registerUser(username, password);
}

} // namespace tarnwick
