/*
 * Verifies a phone number or an e-mail address in two steps: the target with a captcha, then the
 * code sent to it. VerificationCodeFlow holds the step, errors, captcha and countdown, and calls
 * the two functions the caller supplied for sending and verifying; the dialog forwards input and
 * redraws in render whenever the flow reports a change. show wraps it all for a caller that just
 * wants to await a yes or no.
 */
#include "ui/account/VerificationCodeDialog.h"

#include "accounts/Bind.h"
#include "core/SignalAwait.h"
#include "ui/account/AccountDialogParts.h"
#include "ui/account/AccountIcons.h"
#include "ui/account/CaptchaInputField.h"
#include "ui/kit/AppTextField.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarnwick {

// Builds both pages, then connects, renders and loads the captcha in that order: render uses
// widgets created along the way, and the flow's changes are seen only once connected. The type
// decides icons, texts and input limits here and is not changed later.
VerificationCodeDialog::VerificationCodeDialog(QWidget* host, VerificationType type, const QString& title,
                                               const QString& subtitle, Bind& bind,
                                               VerificationCodeFlow::SendCode onSendCode,
                                               VerificationCodeFlow::Verify onVerify,
                                               VerificationTimings timings)
    : OverlayDialog(host, 440)
    , m_flow(new VerificationCodeFlow(type, bind, std::move(onSendCode), std::move(onVerify), timings, this))
    , m_steps(new QStackedWidget(card()))
    , m_target(new AppTextField)
    , m_captcha(new CaptchaInputField)
    , m_sentTo(nullptr)
    , m_change(nullptr)
    , m_resend(nullptr)
    , m_code(new AppTextField)
    , m_resendCaptcha(new CaptchaInputField)
    , m_primary(nullptr)
    , m_spinner(nullptr) {
    setObjectName(QStringLiteral("VerificationCodeDialog"));
    setDismissible(false);
    const bool phone = type == VerificationType::phone;
    const QString icon = phone ? AccountIcons::phone(24) : AccountIcons::mail(24);

    auto* head = new QVBoxLayout;
    head->setSpacing(6);
    head->addWidget(AccountDialogParts::badge(icon, 56, card()), 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title, card());
    heading->setProperty("role", "heading");
    head->addWidget(heading, 0, Qt::AlignHCenter);
    auto* sub = AccountDialogParts::secondaryText(subtitle, card());
    sub->setAlignment(Qt::AlignCenter);
    head->addWidget(sub);
    body()->addLayout(head);

    // Step 1: target and captcha.
    auto* targetPage = new QWidget;
    auto* targetColumn = new QVBoxLayout(targetPage);
    targetColumn->setContentsMargins(0, 0, 0, 0);
    targetColumn->setSpacing(12);
    // The fields were created without a parent in the initializer list; from here on the page owns
    // them.
    m_target->setParent(targetPage);
    m_target->setLabel(phone ? QStringLiteral("请输入手机号") : QStringLiteral("请输入邮箱地址"));
    m_target->setHint(phone ? QStringLiteral("请输入11位手机号") : QStringLiteral("例如：name@example.com"));
    m_target->setPrefixIcon(phone ? AccountIcons::phone(18) : AccountIcons::mail(18));
    if (phone) {
        m_target->lineEdit()->setMaxLength(11);
        // A hint for on-screen keyboards, not a filter; the length limit above is the only one the
        // field enforces.
        m_target->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    } else {
        m_target->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    }
    targetColumn->addWidget(m_target);
    m_captcha->setParent(targetPage);
    m_captcha->setHint(QStringLiteral("请输入验证码"));
    m_captcha->setMaxLength(6);
    targetColumn->addWidget(m_captcha);
    // The order of the two addWidget calls on m_steps matters: render picks index 0 for the target
    // and 1 for the code.
    m_steps->addWidget(targetPage);

    // Step 2: the code.
    auto* codePage = new QWidget;
    auto* codeColumn = new QVBoxLayout(codePage);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(12);
    auto* sentRow = new QHBoxLayout;
    auto* sentIcon = new QLabel(codePage);
    sentIcon->setPixmap(LucideIcons::render(phone ? AccountIcons::phone(16) : AccountIcons::mail(16), 16,
                                            ThemeColors::primary));
    sentRow->addWidget(sentIcon);
    m_sentTo = new QLabel(codePage);
    m_sentTo->setObjectName(QStringLiteral("SentTarget"));
    m_sentTo->setStyleSheet(QStringLiteral("font-weight: 600;"));
    sentRow->addWidget(m_sentTo, 1);
    m_change = AccountDialogParts::linkButton(QStringLiteral("修改"), codePage);
    sentRow->addWidget(m_change);
    codeColumn->addLayout(sentRow);
    auto* codeRow = new QHBoxLayout;
    auto* codeLabel = new QLabel(QStringLiteral("请输入验证码"), codePage);
    codeLabel->setProperty("role", "fieldLabel");
    codeRow->addWidget(codeLabel, 1);
    m_resend = AccountDialogParts::linkButton(QStringLiteral("重新获取"), codePage);
    m_resend->setObjectName(QStringLiteral("ResendButton"));
    codeRow->addWidget(m_resend);
    codeColumn->addLayout(codeRow);
    m_code->setParent(codePage);
    m_code->setHint(QStringLiteral("请输入6位验证码"));
    m_code->lineEdit()->setMaxLength(6);
    m_code->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    codeColumn->addWidget(m_code);
    // A resend needs a captcha of its own (the first one is used up); it is entered here, on the code
    // step.
    m_resendCaptcha->setParent(codePage);
    m_resendCaptcha->setObjectName(QStringLiteral("ResendCaptcha"));
    m_resendCaptcha->setHint(QStringLiteral("重新获取前请输入图形验证码"));
    m_resendCaptcha->setMaxLength(6);
    codeColumn->addWidget(m_resendCaptcha);
    codeColumn->addStretch();
    m_steps->addWidget(codePage);
    body()->addWidget(m_steps);

    body()->addWidget(
        AccountDialogParts::tipLine(phone ? QStringLiteral("验证手机号可保障账号安全，用于重要操作验证")
                                          : QStringLiteral("验证邮箱可保障账号安全，用于密码找回"),
                                    card()));
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    m_primary = AccountDialogParts::primaryButton(QStringLiteral("下一步"), card(), &m_spinner);
    buttons->addWidget(m_primary);
    auto* cancel = AccountDialogParts::outlinedButton(QStringLiteral("取消"), card());
    buttons->addWidget(cancel);
    body()->addLayout(buttons);

    connect(m_flow, &VerificationCodeFlow::changed, this, &VerificationCodeDialog::render);
    // The flow holds a single captcha picture which both fields show, so either refresh link
    // renews it for both.
    for (CaptchaInputField* captcha : {m_captcha, m_resendCaptcha})
        connect(captcha, &CaptchaInputField::refreshRequested, this, [this] { m_flow->loadCaptcha(); });
    // Edits go straight to the flow as they are typed, so it can react before the next sending.
    connect(m_target, &AppTextField::textEdited, m_flow, &VerificationCodeFlow::targetEdited);
    connect(m_target, &AppTextField::returnPressed, this, &VerificationCodeDialog::onPrimary);
    connect(m_code, &AppTextField::returnPressed, this, &VerificationCodeDialog::onPrimary);
    connect(m_primary, &QPushButton::clicked, this, &VerificationCodeDialog::onPrimary);
    connect(m_resend, &QPushButton::clicked, this, &VerificationCodeDialog::resend);
    connect(m_resendCaptcha->field(), &AppTextField::returnPressed, this, &VerificationCodeDialog::resend);
    connect(m_change, &QPushButton::clicked, this, [this] {
        // The code typed so far belongs to the old target and is emptied before the flow goes
        // back; otherwise it would still stand there when the code step is reached again.
        m_code->setText(QString());
        m_flow->backToTarget();
    });
    connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
    render();
    m_flow->loadCaptcha();
}

// Copies the flow's state into the widgets of both pages, the hidden one included. Typed text is
// left alone, so it may run on every change, each tick of the countdown included.
void VerificationCodeDialog::render() {
    const bool codeStep = m_flow->step() == VerificationCodeFlow::Step::inputCode;
    m_steps->setCurrentIndex(codeStep ? 1 : 0);
    m_target->setErrorText(m_flow->targetError());
    for (CaptchaInputField* captcha : {m_captcha, m_resendCaptcha}) {
        captcha->setErrorText(m_flow->captchaError());
        captcha->setLoading(m_flow->codeState().isCaptchaLoading());
        // The present picture stays in place until loading has ended, then the flow's image
        // replaces it.
        if (!m_flow->codeState().isCaptchaLoading())
            captcha->setPicture(m_flow->codeState().captchaImage());
    }
    m_code->setErrorText(m_flow->codeError());
    m_sentTo->setText(m_flow->maskedTarget());
    const int seconds = m_flow->codeState().countdownSeconds();
    // With 30 seconds left the link reads 30秒后重发; at 0 it offers 重新获取 again.
    const QString resend =
        seconds > 0 ? QStringLiteral("%1秒后重发").arg(seconds) : QStringLiteral("重新获取");
    m_resend->setText(resend);
    m_resend->setAccessibleName(resend);
    // Locked during the countdown and during any request; resend relies on this state for the
    // Return key.
    m_resend->setEnabled(seconds == 0 && !m_flow->isRunning());
    m_resend->setStyleSheet(seconds > 0 ? QStringLiteral("color: #9CA3AF;") : QString());
    const QString primary = codeStep ? QStringLiteral("确认") : QStringLiteral("下一步");
    m_primary->setAccessibleName(primary);
    AccountDialogParts::setBusy(m_primary, m_spinner, m_flow->isRunning(), primary);
    // A stacked widget is as tall as its tallest page, so the height is pinned to the current one.
    // This comes last because error texts set above can change what the page needs.
    m_steps->setFixedHeight(m_steps->currentWidget()->sizeHint().height());
}

// Shared by the button and by Return in the target and code fields. The check on a running request
// stops a second Return from starting another one.
void VerificationCodeDialog::onPrimary() {
    if (m_flow->isRunning())
        return;
    if (m_flow->step() == VerificationCodeFlow::Step::inputTarget)
        send();
    else
        confirm();
}

// Return in the resend captcha does not pass through the link, so its enabled state is tested here
// to keep the countdown in force.
void VerificationCodeDialog::resend() {
    if (m_resend->isEnabled())
        send();
}

// Used for the first sending and for a resend. It is started and not awaited by its callers, so
// each outcome is handled in here.
QCoro::Task<> VerificationCodeDialog::send() {
    QPointer<VerificationCodeDialog> self(this);
    // Decided before the await, because the flow's step may differ afterwards; it selects the
    // captcha field the user has just filled in.
    const bool resending = m_flow->step() == VerificationCodeFlow::Step::inputCode;
    CaptchaInputField* captcha = resending ? m_resendCaptcha : m_captcha;
    const QString captchaText = captcha->text();
    const SendOutcome outcome = co_await m_flow->sendCode(m_target->text(), captchaText);
    // The dialog can be cancelled or deleted while the request runs. The pointer is tested first,
    // since isFinished may only be called on a living object.
    if (!self || isFinished())
        co_return;
    if (outcome == SendOutcome::sent) {
        // The answer has been used, so both fields are emptied and a resend has to be given a new
        // one.
        m_captcha->clear();
        m_resendCaptcha->clear();
        m_code->lineEdit()->setFocus();
        ToastHelper::showSuccess(m_flow->type() == VerificationType::phone
                                     ? QStringLiteral("验证码已发送至您的手机")
                                     : QStringLiteral("验证码已发送至您的邮箱，如未收到，请检查垃圾邮件"));
    } else if (outcome == SendOutcome::failed) {
        // A failed request drops the answer for phone and e-mail alike, as this dialog asks for a
        // captcha in both cases. Other outcomes leave it in place.
        captcha->clear();
    }
}

// Hands the code to the flow and closes with 1 if it is accepted. Otherwise the dialog stays open,
// and a toast appears only if the flow has a failure message; an empty one means there is nothing
// to add to the error shown at the field.
QCoro::Task<> VerificationCodeDialog::confirm() {
    QPointer<VerificationCodeDialog> self(this);
    const bool verified = co_await m_flow->submit(m_code->text());
    if (!self || isFinished())
        co_return;
    if (verified) {
        done(1);
        ToastHelper::showSuccess(QStringLiteral("验证成功！"));
    } else if (!m_flow->verifyFailure().isEmpty()) {
        ToastHelper::showError(m_flow->verifyFailure());
    }
}

// Opens a dialog the caller has built and waits for it to finish. Only a result of 1, set by
// confirm, gives true; 取消 closes with 0, and a wait that ends without a value counts as 0 too.
QCoro::Task<bool> VerificationCodeDialog::show(VerificationCodeDialog* dialog) {
    QPointer<VerificationCodeDialog> guard(dialog);
    dialog->open();
    const auto result = co_await awaitSignal(dialog, &OverlayDialog::finished);
    co_return result.value_or(0) == 1;
}

} // namespace tarnwick
