#pragma once

#include "ui/kit/OverlayDialog.h"

#include <QCoro/QCoroTask>

namespace tarnwick {

// "确定要退出登录吗？" with 取消 and 确定.
class LogoutConfirmDialog : public OverlayDialog {
    Q_OBJECT
public:
    explicit LogoutConfirmDialog(QWidget* host);

    // True when the user confirmed.
    static QCoro::Task<bool> show(QWidget* host);
};

} // namespace tarnwick
