/*
 * Runs the startup and the manual update check and shows what they find. At startup only an
 * available update is shown, while the manual check answers each outcome with a dialog or a toast.
 * Both test the window and the notifier again after co_await, since either may be destroyed while
 * the coroutine is suspended.
 */
#include "ui/dialogs/UpdatePrompts.h"

#include "ui/dialogs/UpdateDialog.h"
#include "ui/kit/ToastHelper.h"
#include "update/UpdateNotifier.h"

namespace tarnwick {

QCoro::Task<void> UpdatePrompts::runStartupCheck(QPointer<QWidget> window, UpdateNotifier* notifier) {
    if (!notifier)
        co_return;
    QPointer<UpdateNotifier> guard(notifier);
    const UpdateCheckOutcome outcome = co_await notifier->checkAtStartup();
    if (!guard || !window || !outcome.isAvailable())
        co_return;
    UpdateDialog::showUpdateDialog(window, *guard, *outcome.info);
}

QCoro::Task<void> UpdatePrompts::runManualCheck(QPointer<QWidget> window, UpdateNotifier* notifier) {
    if (!notifier)
        co_return;
    QPointer<UpdateNotifier> guard(notifier);
    // A copy, so the conditions and the dialog's argument come from the same snapshot.
    const UpdateState before = notifier->state();
    // A download or installation already under way: show it instead of asking again.
    if (before.updateInfo && (before.isDownloading || before.isDownloaded || before.isInstalling)) {
        if (window)
            UpdateDialog::showUpdateDialog(window, *notifier, *before.updateInfo);
        co_return;
    }
    const UpdateCheckOutcome outcome = co_await notifier->checkForUpdate();
    // Without a window the outcome is dropped, toasts included.
    if (!guard || !window)
        co_return;
    switch (outcome.kind) {
    // Available must come with its info filled in, as it is dereferenced unchecked.
    case UpdateCheckOutcome::Kind::Available:
        UpdateDialog::showUpdateDialog(window, *guard, *outcome.info);
        break;
    case UpdateCheckOutcome::Kind::NoUpdate:
        ToastHelper::showSuccess(QStringLiteral("当前已是最新版本"));
        break;
    case UpdateCheckOutcome::Kind::Failed:
        ToastHelper::showError(QStringLiteral("检查更新失败：") + outcome.errorMessage);
        break;
    case UpdateCheckOutcome::Kind::Busy:
        ToastHelper::show(QStringLiteral("正在检查更新，请稍候..."));
        break;
    }
}

} // namespace tarnwick
