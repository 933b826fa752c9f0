/*
 * Lays out a fixed-height row of text labels with a chevron between neighbours, built once in the
 * constructor and not changed afterwards. Two labels give label, chevron, label; an empty list
 * leaves just the stretch.
 */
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
    setFixedHeight(44);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(6);
    for (int i = 0; i < labels.size(); ++i) {
        const bool current = i == labels.size() - 1;
        auto* label = new QLabel(labels.at(i), this);
        // A dynamic property, so a style sheet can select the last label by it.
        label->setProperty("current", current);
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
