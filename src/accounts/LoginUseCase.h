#pragma once

#include "accounts/AuthRepository.h"

namespace tarnwick {

class LoginUseCase {
public:
    explicit LoginUseCase(AuthRepository& repository);

    // Refuses an empty user name ("请输入用户名") or password ("请输入密码") before any request.
    QCoro::Task<Result<UserModel>> operator()(QString username, QString password, QString deviceId,
                                              QString deviceName, QString deviceType);

private:
    AuthRepository& m_repository;
};

} // namespace tarnwick
