/*
 * Shows the customer-service text and contact button of the system configuration and follows its
 * changes. The constructor subscribes, requests the load and builds the first view. After that
 * each change signal makes rebuild() replace the whole content widget, with a spinner while the
 * configuration is pending and the text and buttons otherwise. The header is added once and stays.
 */
#include "ui/dialogs/CustomerServiceDialog.h"

#include "config/SystemConfig.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Spinner.h"
#include "ui/shell/LinkOpener.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

CustomerServiceDialog::CustomerServiceDialog(QWidget* host, SystemConfig* config)
    : OverlayDialog(host, 400)
    , m_config(config) {
    setObjectName(QStringLiteral("CustomerServiceDialog"));
    addHeader(LucideIcons::chrome(QStringLiteral("headphones")), QStringLiteral("客服"), false);
    if (m_config) {
        // Connected before ensureLoaded(), so a change signalled during that call is not missed.
        connect(m_config, &SystemConfig::changed, this, &CustomerServiceDialog::rebuild);
        m_config->ensureLoaded();
    }
    // Also runs without a config, which gives the fallback text and only the close button.
    rebuild();
}

void CustomerServiceDialog::rebuild() {
    if (m_content) {
        // deleteLater() leaves the old widget alive until the event loop runs, so it is taken out
        // of the layout first to make room for the new one.
        body()->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = new QWidget(card());
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    body()->addWidget(m_content);

    if (m_config && m_config->state().isPending()) {
        auto* spinner = new Spinner(m_content, 28);
        spinner->setObjectName(QStringLiteral("CustomerServiceSpinner"));
        column->addWidget(spinner, 0, Qt::AlignCenter);
        return;
    }
    const SystemConfigState state = m_config ? m_config->state() : SystemConfigState{};
    const QString description = state.value(SystemConfig::kCustomerServiceDescription);
    auto* text = new QLabel(description.isEmpty() ? QStringLiteral("暂无客服信息") : description, m_content);
    text->setObjectName(QStringLiteral("CustomerServiceText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);

    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close = new QPushButton(QStringLiteral("关闭"), m_content);
    close->setProperty("role", "secondary");
    close->setAccessibleName(QStringLiteral("关闭"));
    close->setMinimumWidth(88);
    connect(close, &QPushButton::clicked, this, [this] { done(0); });
    row->addWidget(close);
    const QString url = state.value(SystemConfig::kCustomerServiceUrl);
    // Without a link there is no contact button; with a link but no configured name it gets a
    // default label.
    if (!url.isEmpty()) {
        QString label = state.value(SystemConfig::kCustomerServiceButtonName);
        if (label.isEmpty())
            label = QStringLiteral("联系客服");
        auto* contact = new QPushButton(label, m_content);
        contact->setObjectName(QStringLiteral("CustomerServiceLink"));
        contact->setProperty("role", "primary");
        contact->setAccessibleName(label);
        contact->setMinimumWidth(104);
        // The link is captured by value because state is local to rebuild(). The dialog closes
        // first, and the link is opened afterwards.
        connect(contact, &QPushButton::clicked, this, [this, url] {
            done(1);
            LinkOpener::openConfigured(url, QStringLiteral("客服链接地址无效"),
                                       QStringLiteral("无法打开客服链接"));
        });
        row->addWidget(contact);
    }
    column->addLayout(row);
}

} // namespace tarnwick
