#pragma once

#include "control/ControlPresenter.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace tarnwick {

class SystemConfig;

// The screens' answer to assistant control: toasts over the window, the delete confirmation and the
// update-failure dialog drawn inside it. Without a window, dialogs count as declined.
class UiControlPresenter : public QObject, public ControlPresenter {
    Q_OBJECT
public:
    UiControlPresenter(std::function<QWidget*()> host, SystemConfig* config, QObject* parent = nullptr);

    void showToast(ToastKind kind, QString text) override;
    QCoro::Task<bool> confirmDelete(QString title, QString text) override;
    QCoro::Task<UpdateFailureChoice> showUpdateFailure(UpdateFailureDialogRequest request) override;

private:
    std::function<QWidget*()> m_host;
    QPointer<SystemConfig> m_config;
};

} // namespace tarnwick
