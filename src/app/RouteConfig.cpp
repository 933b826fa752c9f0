/*
 * Maps a route name to a screen through exact comparisons, with sign-in as the fallback. Only the
 * two purchase routes read the argument; the others leave it empty.
 */
#include "app/RouteConfig.h"

namespace tarnwick {

QString RouteConfig::textArgument(const QVariant& arguments) {
    // QVariant would convert other types too, so the type is tested first: the number 42 gives ""
    // rather than "42".
    return arguments.typeId() == QMetaType::QString ? arguments.toString() : QString();
}

const QStringList& RouteConfig::routeNames() {
    static const QStringList names{kLogin,   kRegister,   kHome,           kScripts,       kMyScripts,
                                   kProfile, kMembership, kScriptPurchase, kComboPurchase, kFeedback};
    return names;
}

Route RouteConfig::generateRoute(const RouteSettings& settings) {
    const QString& name = settings.name;
    // Serves both "/" and unmatched names: "/Home" shows Login, while the returned settings still
    // carry "/Home".
    Screen screen = Screen::Login;
    QString argument;
    if (name == kRegister)
        screen = Screen::Register;
    else if (name == kHome)
        screen = Screen::Home;
    else if (name == kScripts)
        screen = Screen::ScriptList;
    else if (name == kMyScripts)
        screen = Screen::MyScript;
    else if (name == kProfile)
        screen = Screen::Profile;
    else if (name == kMembership)
        screen = Screen::Membership;
    else if (name == kScriptPurchase || name == kComboPurchase) {
        screen = name == kScriptPurchase ? Screen::ScriptPurchase : Screen::ComboPurchase;
        argument = textArgument(settings.arguments);
    } else if (name == kFeedback)
        screen = Screen::Feedback;
    return Route{screen, argument, settings};
}

} // namespace tarnwick
