#pragma once

#include "ui/kit/OverlayDialog.h"

#include <functional>

namespace tarnwick {

// The logo, the product name and "版本 <version> (<build>)", with 检查更新 and 确定.
class VersionDialog : public OverlayDialog {
    Q_OBJECT
public:
    VersionDialog(QWidget* host, const QString& displayVersion, std::function<void(QWidget*)> checkForUpdate);

    static QString displayVersion();
};

} // namespace tarnwick
