/*
 * Maps screens to page builders and turns a route with its argument into a finished widget. The
 * constructor registers the pages, and RouteConfig resolves route names to screens both when a
 * page is stored and when it is looked up, so the two agree. Framed pages are wrapped in a
 * MainShell; the login and registration pages are returned bare.
 */
#include "ui/shell/RouteTable.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/pages/CataloguePages.h"
#include "ui/pages/LoginPage.h"
#include "ui/pages/PlaceholderPage.h"
#include "ui/pages/ProfilePage.h"
#include "ui/pages/RegisterPage.h"
#include "ui/pages/commerce/MembershipPage.h"
#include "ui/pages/commerce/PurchasePages.h"
#include "ui/pages/feedback/FeedbackPage.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/MainShell.h"

#include <stdexcept>

namespace tarnwick {

RouteTable::RouteTable(AppContext& context)
    : m_context(context) {
    setPage(
        QStringLiteral("/"), [](AppContext& c, const QVariant&) { return new LoginPage(c); }, false);
    setPage(
        QStringLiteral("/register"), [](AppContext& c, const QVariant&) { return new RegisterPage(c); },
        false);
    // Returns a builder, not a page: the widget is created anew on each visit. Title and icon are
    // captured by copy because the builder outlives the constructor's arguments.
    const auto placeholder = [](const QString& title, const QString& icon, bool breadcrumb = false) {
        return [title, icon, breadcrumb](AppContext&, const QVariant&) -> QWidget* {
            return new PlaceholderPage(title, icon, breadcrumb);
        };
    };
    const QColor primary = ThemeColors::primary;
    setPage(
        QStringLiteral("/home"),
        [](AppContext&, const QVariant&) -> QWidget* {
            auto* empty = new QWidget;
            empty->setObjectName(QStringLiteral("PageBackground"));
            return empty;
        },
        true);
    // storePage() supplies the builder that is stored and receives the placeholder builder as its
    // input.
    setPage(QStringLiteral("/scripts"),
            storePage(placeholder(QStringLiteral("辅助库"), LucideIcons::package(primary), true)), true);
    setPage(QStringLiteral("/my-scripts"),
            myScriptsPage(placeholder(QStringLiteral("我的辅助"), LucideIcons::gamepad2(24, primary))), true);
    // The service is tested on each build, not at registration, so a commerce service set after
    // the table was created is still picked up. The explicit return type is needed because the two
    // branches return different page classes.
    setPage(
        QStringLiteral("/membership"),
        [](AppContext& c, const QVariant&) -> QWidget* {
            if (!c.services.commerce)
                return new PlaceholderPage(QStringLiteral("会员"),
                                           LucideIcons::crown(ThemeColors::primary, 24));
            return new MembershipPage(c, *c.services.commerce);
        },
        true);
    setPage(
        QStringLiteral("/profile"), [](AppContext& c, const QVariant&) { return new ProfilePage(c); }, true);
    setPage(
        QStringLiteral("/scripts/purchase"),
        [](AppContext& c, const QVariant& argument) -> QWidget* {
            if (!c.services.commerce)
                return new PlaceholderPage(QStringLiteral("购买辅助"),
                                           LucideIcons::creditCard(ThemeColors::primary));
            return new ScriptPurchasePage(c, *c.services.commerce, textArgument(argument));
        },
        true);
    setPage(
        QStringLiteral("/combo-purchase"),
        [](AppContext& c, const QVariant& argument) -> QWidget* {
            if (!c.services.commerce)
                return new PlaceholderPage(QStringLiteral("组合购买"),
                                           LucideIcons::creditCard(ThemeColors::primary));
            return new ComboPurchasePage(c, *c.services.commerce, textArgument(argument));
        },
        true);
    setPage(
        QStringLiteral("/feedback"),
        [](AppContext& c, const QVariant&) -> QWidget* {
            if (!c.services.feedback)
                return new PlaceholderPage(QStringLiteral("意见反馈"), LucideIcons::info(24));
            return new FeedbackPage(c, *c.services.feedback);
        },
        true);
}

// Throws std::invalid_argument for a route RouteConfig does not know, so a mistyped route in the
// constructor fails at startup instead of leading to the wrong page later.
void RouteTable::setPage(const QString& route, PageBuilder builder, bool framed) {
    if (!RouteConfig::isKnown(route))
        throw std::invalid_argument("route not in RouteConfig: " + route.toStdString());
    // The key is the screen, not the route text; a second route that resolves to the same screen
    // would replace the first entry.
    m_entries.insert(RouteConfig::generateRoute({route, {}}).screen, {std::move(builder), framed});
}

bool RouteTable::hasPage(const QString& route) const {
    // Answers for the screen the route resolves to, not for the exact text passed in.
    return m_entries.contains(RouteConfig::generateRoute({route, {}}).screen);
}

QWidget* RouteTable::build(const QString& route, const QVariant& argument) const {
    const Route resolved = RouteConfig::generateRoute({route, argument});
    const auto it = m_entries.constFind(resolved.screen);
    // A screen without an entry falls back to the login page, unframed, so the caller gets a
    // widget in this case too.
    if (it == m_entries.constEnd())
        return new LoginPage(m_context);
    QWidget* page = it->builder(m_context, resolved.settings.arguments);
    if (!it->framed)
        return page;
    // The shell gets the resolved name, not the raw `route`, to select its sidebar entry from.
    return new MainShell(m_context, resolved.settings.name, page);
}

// Has to be static: the page builders above capture nothing and call it without an instance.
QString RouteTable::textArgument(const QVariant& argument) {
    return RouteConfig::textArgument(argument);
}

} // namespace tarnwick
