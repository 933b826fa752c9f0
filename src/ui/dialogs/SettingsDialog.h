#pragma once

#include "ui/kit/OverlayDialog.h"

#include <QList>
#include <functional>

class QPushButton;

namespace tarnwick {

class SystemConfig;

// 设置: 用户协议, 隐私政策, 打开日志文件夹, 版本信息 and the network proxy.
class SettingsDialog : public OverlayDialog {
    Q_OBJECT
public:
    SettingsDialog(QWidget* host, SystemConfig* config, std::function<void()> showVersion);

private:
    void openLink(const QString& key, const QString& name);
    void openLogFolder();
    void refreshIcons();

    SystemConfig* m_config;
    QList<QPushButton*> m_entries;
};

} // namespace tarnwick
