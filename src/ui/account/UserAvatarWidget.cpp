/*
 * Paints a round avatar of fixed size: a diagonal gradient from the secondary to the primary
 * colour with a white icon in the middle.
 */
#include "ui/account/UserAvatarWidget.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"

#include <QPainter>

namespace tarnwick {

UserAvatarWidget::UserAvatarWidget(int radius, int iconSize, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_iconSize(iconSize > 0 ? iconSize : qRound(radius * 0.9)) {
    setFixedSize(radius * 2, radius * 2);
}

void UserAvatarWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, width(), height());
    fill.setColorAt(0, ThemeColors::secondary);
    fill.setColorAt(1, ThemeColors::primary);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(rect());
    // Rendered for the screen's pixel ratio, so the icon stays sharp when scaled; its offset is in
    // logical pixels, (40 - 18) / 2 = 11 for a radius of 20.
    const QPixmap icon =
        LucideIcons::render(LucideIcons::user(m_iconSize), m_iconSize, Qt::white, devicePixelRatioF());
    painter.drawPixmap((width() - m_iconSize) / 2, (height() - m_iconSize) / 2, icon);
}

} // namespace tarnwick
