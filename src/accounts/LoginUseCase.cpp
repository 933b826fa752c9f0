/*
 * Checks the credentials locally and then passes them on unchanged. The user name is tested first,
 * so with both empty only its message is returned. Nothing is trimmed: a blank of spaces counts as
 * filled.
 */
#include "accounts/LoginUseCase.h"

namespace tarnwick {

LoginUseCase::LoginUseCase(AuthRepository& repository)
    : m_repository(repository) {}

QCoro::Task<Result<UserModel>> LoginUseCase::operator()(QString username, QString password, QString deviceId,
                                                        QString deviceName, QString deviceType) {
    if (username.isEmpty())
        co_return ValidationFailure(QStringLiteral("请输入用户名"));
    if (password.isEmpty())
        co_return ValidationFailure(QStringLiteral("请输入密码"));
    co_return co_await m_repository.login(username, password, deviceId, deviceName, deviceType);
}

} // namespace tarnwick
