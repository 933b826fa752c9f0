/*
 * Turns control requests into toasts and dialogs, and answers the dialog requests from coroutines
 * that stay suspended until the dialog finishes. The host is a function called for each dialog, so
 * the window current at that moment is used.
 */
#include "ui/dialogs/UiControlPresenter.h"

#include "config/SystemConfig.h"
#include "core/SignalAwait.h"
#include "ui/dialogs/ControlDialogs.h"
#include "ui/kit/ToastHelper.h"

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
    dialog->open();
    const auto result = co_await awaitSignal(dialog.data(), &OverlayDialog::finished);
    // Only result code 1 confirms. An await that ends without a result is read as 0, so it counts
    // as a refusal.
    co_return result.value_or(0) == 1;
}

QCoro::Task<UpdateFailureChoice> UiControlPresenter::showUpdateFailure(UpdateFailureDialogRequest request) {
    QWidget* host = m_host ? m_host() : nullptr;
    if (!host)
        co_return UpdateFailureChoice::Close;
    if (m_config)
        m_config->ensureLoaded();
    QPointer<UpdateFailureDialog> dialog = new UpdateFailureDialog(host, request, m_config.data());
    // Read when the dialog finishes: it may be gone by the time the awaiting coroutine runs again.
    const auto choice = std::make_shared<UpdateFailureChoice>(UpdateFailureChoice::Close);
    // The lambda and the coroutine share ownership of the choice, so it outlives whichever goes
    // first. Slots run in connection order, so connecting before awaitSignal() gets the choice
    // stored ahead of the coroutine's resumption.
    connect(dialog, &OverlayDialog::finished, dialog, [choice, d = dialog.data()] { *choice = d->choice(); });
    dialog->open();
    co_await awaitSignal(dialog.data(), &OverlayDialog::finished);
    co_return *choice;
}

} // namespace tarnwick
