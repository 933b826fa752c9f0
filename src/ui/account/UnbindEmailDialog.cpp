/*
 * Takes the sign-in password and has Bind remove the e-mail address. The button and Return both
 * lead to submit, which checks the entry, shows the busy state during the request, and then either
 * closes with 1 or puts the failure message under the field.
 */
#include "ui/account/UnbindEmailDialog.h"

#include "accounts/Bind.h"
#include "ui/account/AccountDialogParts.h"
#include "ui/account/AccountIcons.h"
#include "ui/kit/AppTextField.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/ToastHelper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

UnbindEmailDialog::UnbindEmailDialog(QWidget* host, Bind& bind, const QString& maskedEmail)
    : OverlayDialog(host, 420)
    , m_bind(bind)
    , m_password(new AppTextField(card()))
    , m_confirm(nullptr)
    , m_spinner(nullptr) {
    setObjectName(QStringLiteral("UnbindEmailDialog"));
    setDismissible(false);
    addHeader(AccountIcons::mail(20), QStringLiteral("解绑邮箱"), false);
    QString line = QStringLiteral("请输入密码以确认解绑当前邮箱");
    // Without a masked address the sentence ends as it is, with no trailing space.
    if (!maskedEmail.isEmpty())
        line += QLatin1Char(' ') + maskedEmail;
    body()->addWidget(AccountDialogParts::secondaryText(line, card()));
    m_password->setLabel(QStringLiteral("请输入登录密码"));
    m_password->setHint(QStringLiteral("请输入密码"));
    m_password->setPrefixIcon(AccountIcons::keyRound(18));
    m_password->setObscure(true);
    m_password->setToggleEnabled(true);
    body()->addWidget(m_password);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* cancel = AccountDialogParts::outlinedButton(QStringLiteral("取消"), card());
    m_confirm = AccountDialogParts::primaryButton(QStringLiteral("确认解绑"), card(), &m_spinner);
    row->addWidget(cancel, 1);
    row->addWidget(m_confirm, 1);
    body()->addLayout(row);

    connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { submit(); });
    connect(m_password, &AppTextField::returnPressed, this, [this] { submit(); });
}

// m_running lets one request through at a time, as Return can still arrive while the button is
// busy. It is set only after the empty check, so a rejected entry does not lock the dialog.
QCoro::Task<> UnbindEmailDialog::submit() {
    if (m_running)
        co_return;
    QPointer<UnbindEmailDialog> self(this);
    // An entry of spaces alone becomes empty here and is refused without a request.
    const QString password = m_password->text().trimmed();
    m_password->setErrorText(QString());
    if (password.isEmpty()) {
        m_password->setErrorText(QStringLiteral("请输入密码"));
        co_return;
    }
    m_running = true;
    AccountDialogParts::setBusy(m_confirm, m_spinner, true, QStringLiteral("确认解绑"));
    const VoidResult result = co_await m_bind.unbindEmail(password);
    // 取消 works during the request, so the dialog may be closed or gone by now; its members are
    // touched only after this test.
    if (!self || isFinished())
        co_return;
    m_running = false;
    AccountDialogParts::setBusy(m_confirm, m_spinner, false, QStringLiteral("确认解绑"));
    if (result.isFailure()) {
        m_password->setErrorText(result.failure()->message());
        co_return;
    }
    done(1);
    ToastHelper::showSuccess(QStringLiteral("邮箱已解绑"));
}

} // namespace tarnwick
