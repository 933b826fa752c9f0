#pragma once

#include "accounts/AuthRepository.h"

namespace tarnwick {

class RegisterUseCase {
public:
    explicit RegisterUseCase(AuthRepository& repository);

    // The first failed local check (user name, then password) as a ValidationFailure, else sign-up.
    QCoro::Task<Result<UserModel>> operator()(QString username, QString password);

private:
    AuthRepository& m_repository;
};

} // namespace tarnwick
