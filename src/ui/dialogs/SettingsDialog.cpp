/*
 * Shows a column of entry buttons with the proxy section beneath. Each entry's action closes the
 * dialog before it opens its target or reports an error, so the outcome does not appear behind the
 * overlay. Link addresses are read from the configuration at the click, so values that arrive
 * after the dialog was opened still count.
 */
#include "ui/dialogs/SettingsDialog.h"

#include "config/SystemConfig.h"
#include "core/AppLogFile.h"
#include "net/ProxyPolicy.h"
#include "ui/dialogs/ProxySettingsSection.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"
#include "ui/shell/LinkOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnwick {

SettingsDialog::SettingsDialog(QWidget* host, SystemConfig* config, std::function<void()> showVersion)
    : OverlayDialog(host, 380)
    , m_config(config) {
    setObjectName(QStringLiteral("SettingsDialog"));
    addHeader(LucideIcons::settings(ThemeColors::primary, 20), QStringLiteral("设置"), true);
    // Requested now because openLink() takes whatever the state holds at the click and does not
    // wait.
    if (m_config)
        m_config->ensureLoaded();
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
        {QStringLiteral("打开日志文件夹"), LucideIcons::chrome(QStringLiteral("fileText")),
         [this] { openLogFolder(); }},
        {QStringLiteral("版本信息"), LucideIcons::info(20),
         [this, showVersion] {
             // showVersion is captured by value, since the action runs long after the constructor
             // has returned. An empty function is skipped, as calling one would throw.
             done(1);
             if (showVersion)
                 showVersion();
         }},
    };
    for (const Entry& entry : entries) {
        auto* button = new QPushButton(entry.name, card());
        button->setAccessibleName(entry.name);
        button->setCursor(Qt::PointingHandCursor);
        button->setProperty("role", "entry");
        // The SVG source stays on the button so that refreshIcons() can render it again in another
        // colour.
        button->setProperty("iconSvg", entry.icon);
        button->setIconSize(QSize(18, 18));
        button->setFixedHeight(48);
        connect(button, &QPushButton::clicked, this, entry.action);
        body()->addWidget(button);
        m_entries.append(button);
    }
    body()->addWidget(new ProxySettingsSection(ProxyPolicy::instance(), card()));
    connect(&Theme::instance(), &Theme::changed, this, &SettingsDialog::refreshIcons);
    // The buttons have no icon until this first call.
    refreshIcons();
}

void SettingsDialog::refreshIcons() {
    const QColor color = Theme::instance().colors().secondaryText;
    for (QPushButton* button : std::as_const(m_entries))
        button->setIcon(LucideIcons::toIcon(button->property("iconSvg").toString(), 18, color));
}

void SettingsDialog::openLogFolder() {
    done(1);
    const QString folder = AppLogFile::folder();
    // mkpath() creates missing parent folders and also succeeds when the folder already exists.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        ToastHelper::showError(QStringLiteral("日志文件夹不可用"));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        ToastHelper::showError(QStringLiteral("无法打开日志文件夹"));
}

// Without a configuration the value is empty and LinkOpener still receives it with both messages.
// For the name "隐私政策" these are "隐私政策地址无效" and "无法打开隐私政策".
void SettingsDialog::openLink(const QString& key, const QString& name) {
    const QString value = m_config ? m_config->state().value(key) : QString();
    done(1);
    LinkOpener::openConfigured(value, name + QStringLiteral("地址无效"), QStringLiteral("无法打开") + name);
}

} // namespace tarnwick
