/*
 * Runs the dialogs that bind, replace or unbind an email address or phone number, as coroutines
 * that resume when the dialog closes. The open functions choose a dialog from the contact stored
 * now; the show functions run it and return true on success. Each dialog gets its own Bind object
 * for the server calls. The services are taken by reference, so they must outlive a pending call.
 */
#include "ui/account/ContactBindingDialogs.h"

#include "accounts/Auth.h"
#include "accounts/Bind.h"
#include "accounts/ContactFormat.h"
#include "core/SignalAwait.h"
#include "ui/account/UnbindEmailDialog.h"
#include "ui/account/VerificationCodeDialog.h"
#include "ui/shell/AppContext.h"

#include <QPointer>

namespace tarnwick {

namespace {

// Dereferences both APIs, so canBind must have succeeded first.
Bind* newBind(const UiServices& services, QObject* owner) {
    return new Bind(*services.captchaApi, *services.userApi, owner);
}

bool canBind(QWidget* host, const UiServices& services) {
    return host && services.captchaApi && services.userApi;
}

} // namespace

QCoro::Task<bool> ContactBindingDialogs::showBindEmailDialog(QWidget* host, const UiServices& services) {
    if (!canBind(host, services))
        co_return false;
    Bind* bind = newBind(services, host);
    // The dialog needs the Bind in its constructor, so the Bind starts out as a child of the host.
    // The callbacks receive target, id and text, while the send call takes text, id and target;
    // all are strings, so a mix-up would still compile.
    auto* dialog = new VerificationCodeDialog(
        host, VerificationType::email, QStringLiteral("绑定邮箱"),
        QStringLiteral("用于账号安全验证和密码找回"), *bind,
        [bind](QString target, QString id, QString text) { return bind->sendEmailCode(text, id, target); },
        [bind](QString target, QString code) { return bind->bindEmail(code, target); },
        services.timings.verification);
    // From here the dialog owns the Bind, which keeps the pointer captured by the callbacks valid
    // for the dialog's lifetime and frees the Bind with it.
    bind->setParent(dialog);
    co_return co_await VerificationCodeDialog::show(dialog);
}

QCoro::Task<bool> ContactBindingDialogs::showBindPhoneDialog(QWidget* host, const UiServices& services) {
    const QString title = QStringLiteral("绑定手机号");
    const QString subtitle = QStringLiteral("用于账号安全验证和重要操作通知");
    co_return co_await showPhoneDialog(host, services, title, subtitle);
}

QCoro::Task<bool> ContactBindingDialogs::showChangePhoneDialog(QWidget* host, const UiServices& services) {
    // Binding a number replaces the one bound before.
    const QString title = QStringLiteral("更换手机号");
    const QString subtitle = QStringLiteral("验证新的手机号后将替换当前绑定的号码");
    co_return co_await showPhoneDialog(host, services, title, subtitle);
}

// Shared by binding and changing, which differ only in their wording. Title and subtitle are taken
// by value, so the coroutine holds its own copies while it is suspended.
QCoro::Task<bool> ContactBindingDialogs::showPhoneDialog(QWidget* host, const UiServices& services,
                                                         QString title, QString subtitle) {
    if (!canBind(host, services))
        co_return false;
    Bind* bind = newBind(services, host);
    auto* dialog = new VerificationCodeDialog(
        host, VerificationType::phone, title, subtitle, *bind,
        [bind](QString target, QString id, QString text) { return bind->sendPhoneCode(text, id, target); },
        [bind](QString target, QString code) { return bind->bindPhone(code, target); },
        services.timings.verification);
    bind->setParent(dialog);
    co_return co_await VerificationCodeDialog::show(dialog);
}

QCoro::Task<bool> ContactBindingDialogs::showUnbindEmailDialog(QWidget* host, const UiServices& services,
                                                               QString maskedEmail) {
    if (!canBind(host, services))
        co_return false;
    Bind* bind = newBind(services, host);
    auto* dialog = new UnbindEmailDialog(host, *bind, maskedEmail);
    bind->setParent(dialog);
    dialog->open();
    const auto result = co_await awaitSignal(dialog, &OverlayDialog::finished);
    // Only a finish code of 1 counts as unbound; a missing result is read as 0 and so as not done.
    co_return result.value_or(0) == 1;
}

// Two steps in a row: unbind the old address, then bind a new one. False does not mean nothing
// changed: if the user unbinds and then closes the second dialog, the old address is gone, and the
// refresh between the steps is what updates the account data.
QCoro::Task<bool> ContactBindingDialogs::showChangeEmailDialog(QWidget* host, const UiServices& services,
                                                               QString maskedEmail) {
    // The host may be destroyed while the first dialog is awaited; the guarded pointer then turns
    // null, and the second dialog is opened only over a host that still exists and is visible.
    QPointer<QWidget> caller(host);
    if (!co_await showUnbindEmailDialog(host, services, maskedEmail))
        co_return false;
    // The page behind catches up with the unbinding while the user already enters the new address.
    if (services.auth)
        services.auth->refreshUserInfo();
    if (!caller || !caller->isVisible())
        co_return false;
    co_return co_await showBindEmailDialog(caller, services);
}

QCoro::Task<> ContactBindingDialogs::openEmailItem(QWidget* host, const UiServices& services,
                                                   std::optional<QString> email) {
    // No address, or one that yields no masked form, leads to the bind dialog; a masked one leads
    // to unbinding first.
    const std::optional<QString> masked = email ? ContactFormat::maskBoundEmail(*email) : std::nullopt;
    const bool changed = masked ? co_await showChangeEmailDialog(host, services, *masked)
                                : co_await showBindEmailDialog(host, services);
    if (changed && services.auth)
        co_await services.auth->refreshUserInfo();
}

QCoro::Task<> ContactBindingDialogs::openPhoneItem(QWidget* host, const UiServices& services,
                                                   std::optional<QString> phone) {
    if (!phone || phone->isEmpty()) {
        co_await showBindPhoneDialog(host, services);
        co_return;
    }
    // A number that can be masked is left as it is and no dialog opens; just a number without a
    // masked form goes on to the change dialog.
    if (ContactFormat::maskBoundPhone(*phone))
        co_return;
    co_await openChangePhone(host, services);
}

QCoro::Task<> ContactBindingDialogs::openChangePhone(QWidget* host, const UiServices& services) {
    // The replaced number shows at once: the old one was of a form the client cannot use.
    const bool changed = co_await showChangePhoneDialog(host, services);
    // A cancelled dialog changes nothing, so no refresh is requested; auth may be null.
    if (changed && services.auth)
        co_await services.auth->refreshUserInfo();
}

} // namespace tarnwick
