/*
 * Turns the session state into text, with lower-case status names and "null" for a missing user or
 * error message.
 */
#include "accounts/AuthState.h"

namespace tarnwick {

QString authStatusName(AuthStatus status) {
    switch (status) {
    case AuthStatus::Guest:
        return QStringLiteral("guest");
    case AuthStatus::Loading:
        return QStringLiteral("loading");
    case AuthStatus::Authenticated:
        return QStringLiteral("authenticated");
    }
    return QString();
}

QString AuthState::toString() const {
    // One arg call with three values fills all places at once, so a "%2" inside the user text is
    // not replaced.
    return QStringLiteral("AuthState(status: %1, user: %2, errorMessage: %3)")
        .arg(authStatusName(status), user ? user->toString() : QStringLiteral("null"),
             errorMessage.value_or(QStringLiteral("null")));
}

} // namespace tarnwick
