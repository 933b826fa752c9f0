/*
 * Builds a fixed-width column of navigation tiles from one local list and reports a click as the
 * tile's position in that list. A click only emits destinationSelected; the highlight moves when
 * setSelectedIndex() is called, so whoever handles the signal has to call back. restyle() is the
 * one place that turns m_selected into looks, and it runs at the end of construction, on each
 * selection and on each theme change.
 */
#include "ui/shell/Sidebar.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"

#include <QLabel>
#include <QStyle>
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
    // 会员 shows the crown of the membership page it leads to.
    const QList<SidebarEntry> entries{
        {QStringLiteral("辅助库"), QStringLiteral("package")},
        {QStringLiteral("我的辅助"), QStringLiteral("gamepad2")},
        {QStringLiteral("会员"), QStringLiteral("crown")},
    };
    for (int i = 0; i < entries.size(); ++i) {
        // The tile centres its icon and label as one block; a tool button's own text-under-icon layout
        // sits them high in the tile.
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("SidebarTile"));
        // restyle() reads this name back to draw the icon again in another colour; the icon label
        // has no picture until then.
        button->setProperty("iconName", entries.at(i).icon);
        button->setAccessibleName(entries.at(i).label);
        button->setToolTip(entries.at(i).label);
        button->setFixedSize(96, 72);
        button->setCursor(Qt::PointingHandCursor);
        auto* tile = new QVBoxLayout(button);
        tile->setContentsMargins(4, 0, 4, 0);
        tile->setSpacing(6);
        tile->addStretch();
        auto* icon = new QLabel(button);
        icon->setObjectName(QStringLiteral("SidebarIcon"));
        icon->setAlignment(Qt::AlignCenter);
        // The mouse passes through the label to the button beneath, so a hit on the picture counts
        // as a hit on the tile.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        tile->addWidget(icon);
        auto* label = new QLabel(entries.at(i).label, button);
        label->setObjectName(QStringLiteral("SidebarLabel"));
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        tile->addWidget(label);
        tile->addStretch();
        // The list position is the public index: 0 for 辅助库, 1 for 我的辅助, 2 for 会员. Reordering the
        // list changes what receivers get.
        connect(button, &QToolButton::clicked, this, [this, i] { emit destinationSelected(i); });
        column->addWidget(button);
        m_items.append(button);
    }
    column->addStretch();
    connect(&Theme::instance(), &Theme::changed, this, &Sidebar::restyle);
    restyle();
}

// The index is not checked: restyle() only compares it with the tile positions, so 3 leaves the
// three tiles unselected just as -1 does.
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
        auto* icon = button->findChild<QLabel*>(QStringLiteral("SidebarIcon"));
        icon->setPixmap(LucideIcons::render(LucideIcons::icon(name, color, 24).value(), 24, color));
        button->setProperty("selected", selected);
        // The selection look is in the theme's style sheet; a changed property needs a new polish.
        for (QWidget* widget :
             {static_cast<QWidget*>(button), button->findChild<QWidget*>(QStringLiteral("SidebarLabel"))}) {
            widget->style()->unpolish(widget);
            widget->style()->polish(widget);
        }
        button->setChecked(selected);
    }
}

} // namespace tarnwick
