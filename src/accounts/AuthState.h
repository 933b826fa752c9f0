#pragma once

#include "accounts/UserModel.h"

#include <QMetaType>
#include <QString>
#include <optional>

namespace tarnwick {

enum class AuthStatus { Guest, Loading, Authenticated };

QString authStatusName(AuthStatus status);

// The session as screens see it. Replaced whole on every change.
struct AuthState {
    AuthStatus status = AuthStatus::Guest;
    // Kept during loading and after a failed attempt.
    std::optional<UserModel> user;
    // The message of the last failed sign-in or sign-up.
    std::optional<QString> errorMessage;

    bool isAuthenticated() const { return status == AuthStatus::Authenticated; }
    bool isLoading() const { return status == AuthStatus::Loading; }

    QString toString() const;

    friend bool operator==(const AuthState&, const AuthState&) = default;
};

} // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::AuthState)
