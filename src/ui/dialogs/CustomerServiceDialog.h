#pragma once

#include "ui/kit/OverlayDialog.h"

namespace tarnwick {

class SystemConfig;

// 客服: the configured description and, when a link is configured, its button. Shows a spinner while the
// configuration is still on its way.
class CustomerServiceDialog : public OverlayDialog {
    Q_OBJECT
public:
    CustomerServiceDialog(QWidget* host, SystemConfig* config);

private:
    void rebuild();
    void clearContent();

    SystemConfig* m_config;
    QWidget* m_content = nullptr;
};

} // namespace tarnwick
