#include "ui/shell/BreadcrumbNav.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tarnwick {

BreadcrumbNav::BreadcrumbNav(QStringList labels, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("Breadcrumb"));
    setAttribute(Qt::WA_StyledBackground);
    const ThemeColors& colors = Theme::instance().colors();
    setStyleSheet(QStringLiteral("#Breadcrumb { background: %1; border-bottom: 1px solid %2; }")
                      .arg(LucideIcons::colorText(colors.surface), LucideIcons::colorText(colors.border)));
    setFixedHeight(44);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(6);
    for (int i = 0; i < labels.size(); ++i) {
        const bool current = i == labels.size() - 1;
        auto* label = new QLabel(labels.at(i), this);
        label->setStyleSheet(
            QStringLiteral("color: %1; font-size: 13px; font-weight: %2; background: transparent;")
                .arg(LucideIcons::colorText(current ? colors.text : colors.secondaryText),
                     current ? QStringLiteral("600") : QStringLiteral("400")));
        row->addWidget(label);
        if (!current) {
            auto* chevron = new QLabel(this);
            chevron->setPixmap(LucideIcons::render(LucideIcons::chevronRight(14), 14, ThemeColors::muted));
            row->addWidget(chevron);
        }
    }
    row->addStretch();
}

} // namespace tarnwick
