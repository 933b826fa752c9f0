#pragma once

#include "control/ControlPresenter.h"
#include "ui/kit/OverlayDialog.h"

class QPushButton;

namespace tarnwick {

class SystemConfig;

// Asks before an assistant is deleted: "取消" or "删除". Dismissing it counts as "取消".
class DeleteConfirmDialog : public OverlayDialog {
    Q_OBJECT
public:
    DeleteConfirmDialog(QWidget* host, const QString& title, const QString& text);
    QPushButton* confirmButton() const { return m_confirm; }

private:
    QPushButton* m_confirm;
};

// "更新失败" after an automatic assistant update failed: the error, "关闭", and either "重试更新" or, once
// the attempts are used up, the customer-service link of the system configuration. Only its buttons
// close it.
class UpdateFailureDialog : public OverlayDialog {
    Q_OBJECT
public:
    UpdateFailureDialog(QWidget* host, const UpdateFailureDialogRequest& request, SystemConfig* config);

    UpdateFailureChoice choice() const { return m_choice; }
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* serviceButton() const { return m_service; }

    // Opens the customer-service link with its own messages for a missing, unusable or refused link.
    static void openCustomerService(const QString& url);

private:
    UpdateFailureChoice m_choice = UpdateFailureChoice::Close;
    QPushButton* m_retry = nullptr;
    QPushButton* m_service = nullptr;
};

} // namespace tarnwick
