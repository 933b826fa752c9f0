/*
 * Builds a static page in its constructor and keeps no state: an icon, the given title and a fixed
 * line of text, stacked in one column.
 */
#include "ui/pages/PlaceholderPage.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/shell/BreadcrumbNav.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tarnwick {

PlaceholderPage::PlaceholderPage(const QString& title, const QString& iconSvg, bool breadcrumb,
                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("PageBackground"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The breadcrumb goes in before the first stretch, so it stays at the top edge while the rest
    // is centred.
    if (breadcrumb)
        column->addWidget(new BreadcrumbNav({QStringLiteral("辅助库"), QStringLiteral("所有辅助")}, this));
    // This stretch and the one at the end share the spare height equally, which centres the group
    // in the space below the breadcrumb, if there is one.
    column->addStretch();
    auto* icon = new QLabel(this);
    icon->setPixmap(LucideIcons::render(iconSvg, 56, ThemeColors::primary));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    column->addSpacing(12);
    auto* heading = new QLabel(title, this);
    heading->setProperty("role", "heading");
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto* line = new QLabel(QStringLiteral("即将开放，敬请期待"), this);
    line->setProperty("role", "secondary");
    line->setAlignment(Qt::AlignCenter);
    column->addWidget(line);
    column->addStretch();
}

} // namespace tarnwick
