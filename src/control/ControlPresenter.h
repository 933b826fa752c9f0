#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace tarnwick {

enum class ToastKind { Success, Error, Warning };

// What the update failure dialog shows. When the attempts are used up the dialog offers the customer
// service link instead of a retry.
struct UpdateFailureDialogRequest {
    QString assistantId;
    QString errorMessage;
    int failureCount = 0;
    bool attemptsUsedUp = false;

    friend bool operator==(const UpdateFailureDialogRequest&, const UpdateFailureDialogRequest&) = default;
};

enum class UpdateFailureChoice { Close, Retry };

// The screens' side of assistant control: toasts and modal dialogs that the state machine asks for.
// The UI installs one; without one, toasts are skipped and dialogs count as declined.
class ControlPresenter {
public:
    virtual ~ControlPresenter() = default;

    virtual void showToast(ToastKind kind, QString text) = 0;
    // A modal confirmation with the buttons "取消" (false) and "删除" (true); dismissing answers false.
    virtual QCoro::Task<bool> confirmDelete(QString title, QString text) = 0;
    // A modal dialog that a tap outside does not close; completes when it closed.
    virtual QCoro::Task<UpdateFailureChoice> showUpdateFailure(UpdateFailureDialogRequest request) = 0;
};

} // namespace tarnwick
