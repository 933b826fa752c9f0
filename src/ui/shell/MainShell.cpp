/*
 * Frames a page with the top bar and offline banner above it and the sidebar at its left. The
 * route given at construction decides which sidebar entry is highlighted. A click on an entry
 * comes back through selectDestination, which moves the highlight and asks the navigator to
 * replace the route.
 */
#include "ui/shell/MainShell.h"

#include "ui/shell/AppContext.h"
#include "ui/shell/Navigator.h"
#include "ui/shell/OfflineBanner.h"
#include "ui/shell/Sidebar.h"
#include "ui/shell/TopBar.h"

#include <QHBoxLayout>
#include <QStringList>
#include <QVBoxLayout>

namespace tarnwick {

MainShell::MainShell(AppContext& context, const QString& route, QWidget* page, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_route(route)
    , m_topBar(new TopBar(context, this))
    , m_sidebar(new Sidebar(this))
    , m_page(page)
    , m_index(indexForRoute(route)) {
    setObjectName(QStringLiteral("MainShell"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_topBar);
    column->addWidget(new OfflineBanner(context.services.networkStatus, this));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_sidebar);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("ShellContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    // The page becomes a child of the content area and is destroyed with the shell; it must not be
    // null.
    page->setParent(content);
    contentLayout->addWidget(page);
    row->addWidget(content, 1);
    column->addLayout(row, 1);
    m_sidebar->setSelectedIndex(m_index);
    // Connected after the initial selection, so that setting it cannot start a navigation.
    connect(m_sidebar, &Sidebar::destinationSelected, this, &MainShell::selectDestination);
}

int MainShell::indexForRoute(const QString& route) {
    // A page under a destination highlights it; pages of their own (the profile, the purchase history,
    // feedback) highlight nothing, so the sidebar never claims a page it does not lead to.
    if (route == QLatin1String("/scripts") || route == QLatin1String("/scripts/purchase") ||
        route == QLatin1String("/home"))
        return 0;
    if (route == QLatin1String("/my-scripts"))
        return 1;
    if (route == QLatin1String("/membership") || route == QLatin1String("/combo-purchase"))
        return 2;
    return kNoDestination;
}

void MainShell::selectDestination(int index) {
    // The positions must match the numbers indexForRoute returns and the order of the sidebar's
    // entries.
    static const QStringList destinations{QStringLiteral("/scripts"), QStringLiteral("/my-scripts"),
                                          QStringLiteral("/membership")};
    if (index < 0 || index >= destinations.size())
        return;
    // A page under a destination highlights it too; tapping it there still leads to the destination.
    if (index == m_index && m_route == destinations.at(index))
        return;
    m_index = index;
    m_sidebar->setSelectedIndex(index);
    Navigator* navigator = m_context.navigator;
    // The navigator's own route is compared, since m_route is not updated here; without a
    // navigator just the highlight moves.
    if (navigator && navigator->currentRoute() != destinations.at(index))
        navigator->replace(destinations.at(index));
}

} // namespace tarnwick
