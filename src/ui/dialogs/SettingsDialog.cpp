#include "ui/dialogs/SettingsDialog.h"

#include "config/SystemConfig.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/shell/LinkOpener.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

SettingsDialog::SettingsDialog(QWidget* host, SystemConfig* config, std::function<void()> showVersion)
    : OverlayDialog(host, 380)
    , m_config(config) {
    setObjectName(QStringLiteral("SettingsDialog"));
    addHeader(LucideIcons::settings(ThemeColors::primary, 20), QStringLiteral("设置"), true);
    if (m_config)
        m_config->ensureLoaded();
    const ThemeColors& colors = Theme::instance().colors();
    struct Entry {
        QString name;
        QString icon;
        std::function<void()> action;
    };
    const QList<Entry> entries{
        {QStringLiteral("用户协议"), LucideIcons::chrome(QStringLiteral("fileText")),
         [this] { openLink(SystemConfig::kUserAgreement, QStringLiteral("用户协议")); }},
        {QStringLiteral("隐私政策"), LucideIcons::chrome(QStringLiteral("shield")),
         [this] { openLink(SystemConfig::kPrivacyPolicy, QStringLiteral("隐私政策")); }},
        {QStringLiteral("版本信息"), LucideIcons::info(20),
         [this, showVersion] {
             done(1);
             if (showVersion)
                 showVersion();
         }},
    };
    for (const Entry& entry : entries) {
        auto* button = new QPushButton(entry.name, card());
        button->setAccessibleName(entry.name);
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(LucideIcons::toIcon(entry.icon, 18, colors.secondaryText));
        button->setIconSize(QSize(18, 18));
        button->setFixedHeight(48);
        button->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 0 12px; border: 1px solid %1; "
                           "border-radius: 8px; background: %2; color: %3; font-size: 14px; }"
                           "QPushButton:hover { border-color: #FF8F00; }")
                .arg(LucideIcons::colorText(colors.border), LucideIcons::colorText(colors.fieldFill),
                     LucideIcons::colorText(colors.text)));
        connect(button, &QPushButton::clicked, this, entry.action);
        body()->addWidget(button);
    }
}

void SettingsDialog::openLink(const QString& key, const QString& name) {
    const QString value = m_config ? m_config->state().value(key) : QString();
    done(1);
    LinkOpener::openConfigured(value, name + QStringLiteral("地址无效"), QStringLiteral("无法打开") + name);
}

} // namespace tarnwick
