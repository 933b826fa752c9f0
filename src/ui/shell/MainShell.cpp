#include "ui/shell/MainShell.h"

#include "ui/shell/AppContext.h"
#include "ui/shell/Navigator.h"
#include "ui/shell/OfflineBanner.h"
#include "ui/shell/Sidebar.h"
#include "ui/shell/TopBar.h"

#include <QHBoxLayout>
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
    page->setParent(content);
    contentLayout->addWidget(page);
    row->addWidget(content, 1);
    column->addLayout(row, 1);
    m_sidebar->setSelectedIndex(m_index);
    connect(m_sidebar, &Sidebar::destinationSelected, this, &MainShell::selectDestination);
}

int MainShell::indexForRoute(const QString& route) {
    if (route == QLatin1String("/my-scripts"))
        return 1;
    if (route == QLatin1String("/membership"))
        return 2;
    return 0;
}

void MainShell::selectDestination(int index) {
    if (index == m_index)
        return;
    m_index = index;
    m_sidebar->setSelectedIndex(index);
    Navigator* navigator = m_context.navigator;
    if (!navigator)
        return;
    if (index == 1)
        navigator->replace(QStringLiteral("/my-scripts"));
    else if (index == 2)
        navigator->replace(QStringLiteral("/membership"));
    else if (navigator->currentRoute() != QLatin1String("/scripts"))
        navigator->replace(QStringLiteral("/scripts"));
}

} // namespace tarnwick
