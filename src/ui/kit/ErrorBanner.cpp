/*
 * Shows an error text beside an alert icon and ties the banner's visibility to that text: the
 * label holds the only copy of the message, and the banner stays hidden until one is set.
 */
#include "ui/kit/ErrorBanner.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tarnwick {

ErrorBanner::ErrorBanner(QWidget* parent)
    : QWidget(parent)
    , m_text(new QLabel(this)) {
    setObjectName(QStringLiteral("ErrorBanner"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(
        LucideIcons::render(LucideIcons::chrome(QStringLiteral("circleAlert")), 18, ThemeColors::error));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);
    m_text->setObjectName(QStringLiteral("ErrorBannerText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(m_text, 1);
    hide();
}

// An empty message hides the banner, so passing an empty string is how a caller clears an earlier
// error.
void ErrorBanner::setMessage(const QString& message) {
    m_text->setText(message);
    setVisible(!message.isEmpty());
}

QString ErrorBanner::message() const {
    return m_text->text();
}

} // namespace tarnwick
