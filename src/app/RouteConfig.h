#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace tarnwick {

// The screens a route can show.
enum class Screen {
    Login,
    Register,
    Home,
    ScriptList,
    MyScript,
    Profile,
    Membership,
    ScriptPurchase,
    ComboPurchase,
    Feedback,
};

// What a navigation request carries: the route name and its argument.
struct RouteSettings {
    QString name;
    QVariant arguments;

    friend bool operator==(const RouteSettings&, const RouteSettings&) = default;
};

// A resolved route, independent of any widget: the screen to build, its text argument (the assistant
// id of the purchase screens, otherwise empty) and the settings passed through unchanged. Routes are
// shown and removed at once, without a transition.
struct Route {
    Screen screen = Screen::Login;
    QString argument;
    RouteSettings settings;

    friend bool operator==(const Route&, const Route&) = default;
};

class RouteConfig {
public:
    static inline const QString kLogin = QStringLiteral("/");
    static inline const QString kRegister = QStringLiteral("/register");
    static inline const QString kHome = QStringLiteral("/home");
    static inline const QString kScripts = QStringLiteral("/scripts");
    static inline const QString kMyScripts = QStringLiteral("/my-scripts");
    static inline const QString kProfile = QStringLiteral("/profile");
    static inline const QString kMembership = QStringLiteral("/membership");
    static inline const QString kScriptPurchase = QStringLiteral("/scripts/purchase");
    static inline const QString kComboPurchase = QStringLiteral("/combo-purchase");
    static inline const QString kFeedback = QStringLiteral("/feedback");

    // Names match exactly (case-sensitive); any other name shows the sign-in screen.
    static Route generateRoute(const RouteSettings& settings);
    // Every route name the table knows, "/" first.
    static const QStringList& routeNames();
    // Whether `name` is one of `routeNames()` (exactly, letter case included).
    static bool isKnown(const QString& name) { return routeNames().contains(name); }
    // The argument of the purchase screens: the text, or "" when it is missing or not text.
    static QString textArgument(const QVariant& arguments);
};

} // namespace tarnwick
