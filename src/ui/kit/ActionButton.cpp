/*
 * Draws a push button whose look follows from its press handler, its colours and its width.
 * Setting a handler decides whether the button is enabled and then rebuilds the style sheet. Each
 * resize searches for the largest font that fits and rebuilds the style sheet only if that size
 * changed.
 */
#include "ui/kit/ActionButton.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"

#include <QFontMetrics>

namespace tarnwick {

ActionButton::ActionButton(const QString& iconSvg, const QString& label, const QColor& background,
                           std::function<void()> onPressed, std::optional<QColor> foreground,
                           std::optional<QColor> border, QWidget* parent)
    : QPushButton(label, parent)
    , m_iconSvg(iconSvg)
    , m_background(background)
    , m_foreground(foreground)
    , m_border(border) {
    setFixedHeight(36);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_onPressed)
            m_onPressed();
    });
    // This call also sets the first enabled state and the first style.
    setOnPressed(std::move(onPressed));
}

void ActionButton::setOnPressed(std::function<void()> onPressed) {
    m_onPressed = std::move(onPressed);
    // An empty function disables the button. This must come before restyle(), which picks its
    // colours from isEnabled().
    setEnabled(static_cast<bool>(m_onPressed));
    restyle();
}

QColor ActionButton::foregroundColor() const {
    if (m_foreground)
        return *m_foreground;
    // Without an explicit foreground, a fully transparent background gets the primary colour,
    // since white is meant for a filled button.
    return m_background.alpha() == 0 ? ThemeColors::primary : QColor(Qt::white);
}

void ActionButton::restyle() {
    const bool enabled = isEnabled();
    QColor background = enabled ? m_background : ThemeColors::muted;
    if (!enabled)
        background.setAlphaF(0.5);
    const QColor fg = enabled ? foregroundColor() : QColor(Qt::white);
    const QString bg = background.alpha() == 0 ? QStringLiteral("transparent")
                                               : QStringLiteral("rgba(%1,%2,%3,%4)")
                                                     .arg(background.red())
                                                     .arg(background.green())
                                                     .arg(background.blue())
                                                     .arg(background.alphaF());
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: %3; border-radius: 8px; "
                                 "padding: 0 8px; min-height: 36px; font-size: %4px; }")
                      .arg(bg, LucideIcons::colorText(fg),
                           m_border ? QStringLiteral("1px solid %1").arg(LucideIcons::colorText(*m_border))
                                    : QStringLiteral("none"))
                      .arg(m_fontPx));
    if (!m_iconSvg.isEmpty())
        setIcon(LucideIcons::toIcon(m_iconSvg, 16, fg));
}

void ActionButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    fitContent();
}

void ActionButton::fitContent() {
    // 16 is the 8 px padding on both sides and 4 the gap after the icon: a 100 px button with a 16
    // px icon leaves 64 px for the label.
    const int available = width() - 16 - (icon().isNull() ? 0 : iconSize().width() + 4);
    int px = 13;
    QFont f = font();
    // Sizes 13 down to 9 are measured; 8 is the floor and is used even if the label is still too
    // wide.
    while (px > 8) {
        f.setPixelSize(px);
        if (QFontMetrics(f).horizontalAdvance(text()) <= available)
            break;
        --px;
    }
    // The icon shrinks with the font but not below 10 px: font 10 gives 16 * 10 / 13 = 12, font 8
    // gives 9 and so 10.
    const int iconPx = px < 13 ? qMax(10, 16 * px / 13) : 16;
    setIconSize(QSize(iconPx, iconPx));
    if (px != m_fontPx) {
        m_fontPx = px;
        restyle();
    }
}

} // namespace tarnwick
