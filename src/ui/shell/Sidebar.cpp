#include "ui/shell/Sidebar.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {
struct SidebarEntry {
    QString label;
    QString icon;
};
} // namespace

Sidebar::Sidebar(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("Sidebar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(96);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(4);
    const QList<SidebarEntry> entries{
        {QStringLiteral("辅助库"), QStringLiteral("package")},
        {QStringLiteral("我的辅助"), QStringLiteral("gamepad2")},
        {QStringLiteral("会员"), QStringLiteral("creditCard")},
    };
    for (int i = 0; i < entries.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(entries.at(i).label);
        button->setProperty("iconName", entries.at(i).icon);
        button->setAccessibleName(entries.at(i).label);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(24, 24));
        button->setFixedSize(96, 72);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, [this, i] { emit destinationSelected(i); });
        column->addWidget(button);
        m_items.append(button);
    }
    column->addStretch();
    connect(&Theme::instance(), &Theme::changed, this, &Sidebar::restyle);
    restyle();
}

void Sidebar::setSelectedIndex(int index) {
    m_selected = index;
    restyle();
}

void Sidebar::restyle() {
    for (int i = 0; i < m_items.size(); ++i) {
        QToolButton* button = m_items.at(i);
        const bool selected = i == m_selected;
        const QColor color = selected ? ThemeColors::primary : ThemeColors::muted;
        const QString name = button->property("iconName").toString();
        button->setIcon(LucideIcons::toIcon(LucideIcons::icon(name, color, 24).value(), 24, color));
        button->setStyleSheet(
            QStringLiteral(
                "QToolButton { border: none; border-left: 4px solid %1; background: %2; color: %3; "
                "font-size: 12px; font-weight: %4; padding-right: 4px; }"
                "QToolButton:hover { background: rgba(255,143,0,0.06); }")
                .arg(selected ? QStringLiteral("#FF8F00") : QStringLiteral("transparent"),
                     selected ? QStringLiteral("rgba(255,143,0,0.10)") : QStringLiteral("transparent"),
                     LucideIcons::colorText(color),
                     selected ? QStringLiteral("600") : QStringLiteral("400")));
        button->setChecked(selected);
    }
}

} // namespace tarnwick
