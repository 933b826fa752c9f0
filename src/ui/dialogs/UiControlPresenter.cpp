#include "ui/dialogs/UiControlPresenter.h"

#include "config/SystemConfig.h"
#include "ui/dialogs/ControlDialogs.h"
#include "ui/kit/ToastHelper.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace tarnwick {

UiControlPresenter::UiControlPresenter(std::function<QWidget*()> host, SystemConfig* config, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_config(config) {}

void UiControlPresenter::showToast(ToastKind kind, QString text) {
    switch (kind) {
    case ToastKind::Success:
        ToastHelper::showSuccess(text);
        break;
    case ToastKind::Error:
        ToastHelper::showError(text);
        break;
    case ToastKind::Warning:
        ToastHelper::showWarning(text);
        break;
    }
}

QCoro::Task<bool> UiControlPresenter::confirmDelete(QString title, QString text) {
    QWidget* host = m_host ? m_host() : nullptr;
    if (!host)
        co_return false;
    QPointer<DeleteConfirmDialog> dialog = new DeleteConfirmDialog(host, title, text);
    int result = 0;
    connect(dialog, &OverlayDialog::finished, dialog, [&result](int r) { result = r; });
    dialog->open();
    co_await qCoro(dialog.data(), &OverlayDialog::finished);
    co_return result == 1;
}

QCoro::Task<UpdateFailureChoice> UiControlPresenter::showUpdateFailure(UpdateFailureDialogRequest request) {
    QWidget* host = m_host ? m_host() : nullptr;
    if (!host)
        co_return UpdateFailureChoice::Close;
    if (m_config)
        m_config->ensureLoaded();
    QPointer<UpdateFailureDialog> dialog = new UpdateFailureDialog(host, request, m_config.data());
    UpdateFailureChoice choice = UpdateFailureChoice::Close;
    connect(dialog, &OverlayDialog::finished, dialog, [&choice, d = dialog.data()] { choice = d->choice(); });
    dialog->open();
    co_await qCoro(dialog.data(), &OverlayDialog::finished);
    co_return choice;
}

} // namespace tarnwick
