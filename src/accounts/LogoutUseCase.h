/*
 * A callable for signing out; it holds a reference, so the repository must outlive it.
 */
#pragma once

#include "accounts/AuthRepository.h"

namespace tarnwick {

class LogoutUseCase {
public:
    explicit LogoutUseCase(AuthRepository& repository);

    QCoro::Task<VoidResult> operator()();

private:
    AuthRepository& m_repository;
};

} // namespace tarnwick
