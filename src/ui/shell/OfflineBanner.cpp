/*
 * Shows or hides a one-line notice as the network status reports going offline or coming back, and
 * recolours it when the theme changes. The constructor applies the current theme and state itself,
 * so the banner is right before the first signal arrives.
 */
#include "ui/shell/OfflineBanner.h"

#include "net/NetworkStatus.h"
#include "ui/kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tarnwick {

OfflineBanner::OfflineBanner(NetworkStatus* status, QWidget* parent)
    : QWidget(parent)
    , m_status(status)
    , m_text(new QLabel(kText, this)) {
    setObjectName(QStringLiteral("OfflineBanner"));
    // A QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    m_text->setObjectName(QStringLiteral("OfflineBannerText"));
    m_text->setAlignment(Qt::AlignCenter);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->addWidget(m_text);
    applyTheme();
    connect(&Theme::instance(), &Theme::changed, this, &OfflineBanner::applyTheme);
    if (status)
        connect(status, &NetworkStatus::offlineChanged, this, &OfflineBanner::follow);
    // The signal reports only changes after the connection, so the present state is read here; a
    // null status counts as online and keeps the banner hidden.
    follow(status && status->isOffline());
}

OfflineBanner::~OfflineBanner() = default;

void OfflineBanner::follow(bool offline) {
    setVisible(offline);
}

void OfflineBanner::applyTheme() {
    const bool dark = Theme::instance().isDark();
    // Amber, not red: the client is waiting for the network, nothing the user did went wrong.
    setStyleSheet(
        dark ? QStringLiteral("#OfflineBanner { background: #3B2F14; border-bottom: 1px solid #5C4715; }"
                              "#OfflineBannerText { color: #FCD34D; font-size: 13px; }")
             : QStringLiteral("#OfflineBanner { background: #FFF7E6; border-bottom: 1px solid #FDE3B0; }"
                              "#OfflineBannerText { color: #92400E; font-size: 13px; }"));
}

} // namespace tarnwick
