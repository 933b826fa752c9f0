#pragma once

#include "net/ProxySettings.h"

#include <QWidget>

class QPushButton;
class QRadioButton;

namespace tarnwick {

class AppDropDown;
class AppTextField;
class ProxyPolicy;

// The proxy part of the settings: 不使用代理 / 系统代理 / 手动代理, and for a manual proxy its type (HTTP or
// SOCKS5), host and port. The first two apply as soon as they are chosen; a manual proxy applies with
// "保存代理设置" once its fields are valid. Applied choices count from the next request on.
class ProxySettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit ProxySettingsSection(ProxyPolicy& policy, QWidget* parent = nullptr);

    QRadioButton* modeButton(ProxySettings::Mode mode) const;
    AppDropDown* typeField() const { return m_type; }
    AppTextField* hostField() const { return m_host; }
    AppTextField* portField() const { return m_port; }
    QPushButton* saveButton() const { return m_save; }

    // Applies what the section shows. False, with the reasons under the fields, when the manual proxy is
    // not usable.
    bool apply();

private:
    ProxySettings::Mode shownMode() const;
    ProxySettings edited() const;
    void showSettings(const ProxySettings& settings);
    void onModeChosen(ProxySettings::Mode mode);

    ProxyPolicy& m_policy;
    QRadioButton* m_none;
    QRadioButton* m_system;
    QRadioButton* m_manual;
    QWidget* m_manualPanel;
    AppDropDown* m_type;
    AppTextField* m_host;
    AppTextField* m_port;
    QPushButton* m_save;
};

} // namespace tarnwick
