/*
 * Maps the close choice to two preference entries and back: a flag that says whether to use a
 * remembered answer, and the name of that answer.
 */
#include "ui/shell/CloseBehavior.h"

#include "platform/Preferences.h"

namespace tarnwick {

namespace {
const QString kRemember = QStringLiteral("remember_close_choice");
const QString kBehavior = QStringLiteral("close_behavior");
} // namespace

QString CloseBehaviorSettings::name(CloseBehavior behavior) {
    return behavior == CloseBehavior::exit ? QStringLiteral("exit") : QStringLiteral("minimizeToTray");
}

std::optional<CloseBehavior> CloseBehaviorSettings::saved(const Preferences& preferences) {
    // An unset flag counts as false, so a behaviour stored without it is ignored and the user is
    // asked.
    if (!preferences.getBool(kRemember).value_or(false))
        return std::nullopt;
    const auto stored = preferences.getString(kBehavior);
    if (!stored)
        return std::nullopt;
    return *stored == name(CloseBehavior::exit) ? CloseBehavior::exit : CloseBehavior::minimizeToTray;
}

void CloseBehaviorSettings::remember(Preferences& preferences, CloseBehavior behavior) {
    preferences.setBool(kRemember, true);
    preferences.setString(kBehavior, name(behavior));
}

} // namespace tarnwick
