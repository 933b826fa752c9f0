#pragma once

#include <QString>
#include <optional>

namespace tarnwick {

class Preferences;

enum class CloseBehavior { exit, minimizeToTray };

// The remembered answer to "what does the window's close button do", under "remember_close_choice" and
// "close_behavior".
class CloseBehaviorSettings {
public:
    static QString name(CloseBehavior behavior);
    // The remembered behaviour, or nothing when the user chose to be asked. A stored name that matches no
    // behaviour counts as minimise to tray.
    static std::optional<CloseBehavior> saved(const Preferences& preferences);
    static void remember(Preferences& preferences, CloseBehavior behavior);
};

} // namespace tarnwick
