#include "ui/shell/RouteTable.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/pages/CataloguePages.h"
#include "ui/pages/LoginPage.h"
#include "ui/pages/PlaceholderPage.h"
#include "ui/pages/RegisterPage.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/MainShell.h"

namespace tarnwick {

RouteTable::RouteTable(AppContext& context)
    : m_context(context) {
    setPage(
        QStringLiteral("/"), [](AppContext& c, const QVariant&) { return new LoginPage(c); }, false);
    setPage(
        QStringLiteral("/register"), [](AppContext& c, const QVariant&) { return new RegisterPage(c); },
        false);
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
    setPage(QStringLiteral("/scripts"),
            storePage(placeholder(QStringLiteral("辅助库"), LucideIcons::package(primary), true)), true);
    setPage(QStringLiteral("/my-scripts"),
            myScriptsPage(placeholder(QStringLiteral("我的辅助"), LucideIcons::gamepad2(24, primary))), true);
    setPage(QStringLiteral("/membership"),
            placeholder(QStringLiteral("会员"), LucideIcons::crown(primary, 24)), true);
    setPage(QStringLiteral("/profile"), placeholder(QStringLiteral("个人中心"), LucideIcons::user(24)), true);
    setPage(QStringLiteral("/scripts/purchase"),
            placeholder(QStringLiteral("购买辅助"), LucideIcons::creditCard(primary)), true);
    setPage(QStringLiteral("/combo-purchase"),
            placeholder(QStringLiteral("组合购买"), LucideIcons::creditCard(primary)), true);
    setPage(QStringLiteral("/feedback"), placeholder(QStringLiteral("意见反馈"), LucideIcons::info(24)),
            true);
}

void RouteTable::setPage(const QString& route, PageBuilder builder, bool framed) {
    m_entries.insert(route, {std::move(builder), framed});
}

QWidget* RouteTable::build(const QString& route, const QVariant& argument) const {
    const auto it = m_entries.constFind(route);
    if (it == m_entries.constEnd())
        return new LoginPage(m_context);
    QWidget* page = it->builder(m_context, argument);
    if (!it->framed)
        return page;
    return new MainShell(m_context, route, page);
}

QString RouteTable::textArgument(const QVariant& argument) {
    return argument.typeId() == QMetaType::QString ? argument.toString() : QString();
}

} // namespace tarnwick
