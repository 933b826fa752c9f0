/*
 * Asks for confirmation before signing out and turns the answer into a bool. Each button closes
 * the dialog with 0 or 1, and show waits for the finished signal that carries this number.
 */
#include "ui/account/LogoutConfirmDialog.h"

#include "core/SignalAwait.h"
#include "ui/account/AccountDialogParts.h"
#include "ui/account/AccountIcons.h"

#include <QLabel>

#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

LogoutConfirmDialog::LogoutConfirmDialog(QWidget* host)
    : OverlayDialog(host, 380) {
    setObjectName(QStringLiteral("LogoutConfirmDialog"));
    addHeader(AccountIcons::logOut(20), QStringLiteral("退出登录"), false);
    body()->addWidget(AccountDialogParts::secondaryText(QStringLiteral("确定要退出登录吗？"), card()));
    auto* row = addButtonRow();
    auto* cancel = addButton(row, QStringLiteral("取消"), false);
    auto* confirm = addButton(row, QStringLiteral("确定"), true);
    connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
    connect(confirm, &QPushButton::clicked, this, [this] { done(1); });
}

QCoro::Task<bool> LogoutConfirmDialog::show(QWidget* host) {
    auto* dialog = new LogoutConfirmDialog(host);
    dialog->open();
    const auto result = co_await awaitSignal(dialog, &OverlayDialog::finished);
    // If the wait ends without a value, 0 is taken, so anything but an explicit 确定 counts as a
    // refusal.
    co_return result.value_or(0) == 1;
}

} // namespace tarnwick
