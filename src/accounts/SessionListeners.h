#pragma once

#include <QString>
#include <optional>

namespace tarnwick {

// What the session tells the user-specific parts of the client (the catalogue repository, the list
// state holders and the running-assistant state) when somebody signs in or out. Bound at start-up;
// every call is optional for an implementation and defaults to nothing.
class SessionListeners {
public:
    virtual ~SessionListeners() = default;

    // The active user name ("current_username"), none when nobody is signed in.
    virtual void setCurrentUser(const std::optional<QString>& userName) { Q_UNUSED(userName); }
    // Makes the catalogue and my-assistants lists load again for the new user.
    virtual void invalidateUserLists() {}
    // Forgets the previous user's catalogue and my-assistants lists.
    virtual void resetUserLists() {}
    // Clears the running-assistant state shown in the window and the tray.
    virtual void stopRunningScript() {}
};

} // namespace tarnwick
