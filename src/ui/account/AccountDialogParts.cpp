/*
 * Builds the recurring pieces of the account dialogs as plain Qt widgets owned by the parent
 * passed in. Most of the look comes from the "role" property, which the application style sheet
 * can select on, while the badge and the sign-out button carry their own style sheets. A primary
 * button and its spinner belong together: the caller keeps both and passes them to setBusy around
 * a request.
 */
#include "ui/account/AccountDialogParts.h"

#include "ui/account/AccountIcons.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"
#include "ui/pages/AuthPageFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tarnwick {

QLabel* AccountDialogParts::badge(const QString& iconSvg, int diameter, QWidget* parent) {
    auto* badge = new QLabel(parent);
    badge->setFixedSize(diameter, diameter);
    badge->setAlignment(Qt::AlignCenter);
    // Half the diameter as radius makes the square label a circle: 56 gives a radius of 28 and,
    // below, an icon of 28 centred in it.
    badge->setStyleSheet(
        QStringLiteral("background: rgba(255, 143, 0, 38); border-radius: %1px;").arg(diameter / 2));
    const int icon = diameter / 2;
    badge->setPixmap(LucideIcons::render(iconSvg, icon, ThemeColors::primary));
    return badge;
}

QLabel* AccountDialogParts::secondaryText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("role", "secondary");
    label->setWordWrap(true);
    return label;
}

QPushButton* AccountDialogParts::linkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("role", "link");
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The spinner comes back through the output parameter; keep it, because setBusy needs it next to
// the button.
QPushButton* AccountDialogParts::primaryButton(const QString& text, QWidget* parent, Spinner** spinner) {
    QPushButton* button = AuthPageFrame::createSubmitButton(text, text, QString(), parent, spinner);
    button->setFixedHeight(42);
    return button;
}

QPushButton* AccountDialogParts::outlinedButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("role", "secondary");
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    // Same height as the primary button, so the two line up side by side.
    button->setFixedHeight(42);
    return button;
}

QPushButton* AccountDialogParts::logoutButton(QWidget* parent) {
    const QString text = QStringLiteral("退出登录");
    auto* button = new QPushButton(text, parent);
    // The style sheet below selects by this name, so the two must change together. The id selector
    // also keeps the red border off other buttons.
    button->setObjectName(QStringLiteral("LogoutButton"));
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(40);
    button->setIcon(LucideIcons::toIcon(AccountIcons::logOut(16), 16, ThemeColors::error));
    button->setIconSize(QSize(16, 16));
    button->setStyleSheet(
        QStringLiteral("QPushButton#LogoutButton { background: transparent; color: #EF4444;"
                       " border: 1px solid #EF4444; font-weight: 600; }"
                       "QPushButton#LogoutButton:hover { background: rgba(239, 68, 68, 26); }"));
    return button;
}

// Busy wipes the button's text and nothing remembers it, so the caller passes the label again when
// the request ends. Both pointers must be valid. Disabling the button also blocks a second click
// while the request runs.
void AccountDialogParts::setBusy(QPushButton* button, Spinner* spinner, bool busy, const QString& text) {
    button->setEnabled(!busy);
    button->setText(busy ? QString() : text);
    spinner->setVisible(busy);
}

QWidget* AccountDialogParts::tipLine(const QString& text, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(line);
    icon->setPixmap(LucideIcons::render(LucideIcons::info(14), 14, ThemeColors::muted));
    // Top alignment keeps the icon beside the first line when the text wraps; the stretch of 1
    // gives the label the remaining width.
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* label = secondaryText(text, line);
    label->setStyleSheet(QStringLiteral("font-size: 12px;"));
    row->addWidget(label, 1);
    return line;
}

} // namespace tarnwick
