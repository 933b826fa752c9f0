/*
 * Runs a four-page password reset in an overlay dialog: PasswordResetFlow holds the state, and the
 * widgets show it and pass input on. Clicks and Return reach the flow through onPrimary or resend;
 * the flow's changed signal leads back to render, which rewrites titles, fields, errors, captcha
 * and countdown from the flow's current state. The pages sit in m_steps in the order of the flow's
 * Step values, so the two have to be changed together. send and reset are coroutines that can
 * outlast the dialog, so after each await they check that it still exists and is open before
 * touching a widget.
 */
#include "ui/account/ForgotPasswordDialog.h"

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

namespace {

// Makes an empty page and hands its column back through the out parameter. The page has no parent
// yet; adding it to the QStackedWidget gives it one, so a page that is built must also be added
// there.
QWidget* page(QVBoxLayout** column) {
    auto* widget = new QWidget;
    *column = new QVBoxLayout(widget);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(12);
    return widget;
}

// Builds one choice of the first page as a button with its own layout of badge, two lines of text
// and arrow. The colours of the card itself are left to render, because they follow the theme.
QPushButton* methodCard(const QString& iconSvg, const QString& title, const QString& line, QWidget* parent) {
    auto* card = new QPushButton(parent);
    // render's style sheet selects on this name; with another name here the card would lose its
    // fill, border and hover colour.
    card->setObjectName(QStringLiteral("ResetMethodCard"));
    // The button has no text of its own, only child labels, so the name and description for screen
    // readers are set by hand.
    card->setAccessibleName(title);
    card->setAccessibleDescription(line);
    card->setCursor(Qt::PointingHandCursor);
    card->setFixedHeight(72);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(12);
    row->addWidget(AccountDialogParts::badge(iconSvg, 40, card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* heading = new QLabel(title, card);
    // The labels have no background of their own, so the card's fill shows through them.
    heading->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; background: transparent;"));
    texts->addWidget(heading);
    auto* sub = new QLabel(line, card);
    sub->setProperty("role", "secondary");
    sub->setStyleSheet(QStringLiteral("font-size: 12px; background: transparent;"));
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    auto* arrow = new QLabel(card);
    arrow->setPixmap(LucideIcons::render(LucideIcons::chevronRight(18), 18, ThemeColors::muted));
    arrow->setStyleSheet(QStringLiteral("background: transparent;"));
    row->addWidget(arrow);
    return card;
}

} // namespace

// Builds all widgets, wires them, then renders and loads the captcha. The pointers that start as
// null are filled by the build functions and by primaryButton, so the connections and the first
// render must come after those calls.
ForgotPasswordDialog::ForgotPasswordDialog(QWidget* host, AuthRepository& repository,
                                           CaptchaApiService& captchaApi, VerificationTimings timings)
    : OverlayDialog(host, 440)
    , m_flow(new PasswordResetFlow(repository, captchaApi, timings, this))
    , m_title(new QLabel(card()))
    , m_subtitle(AccountDialogParts::secondaryText(QString(), card()))
    , m_indicator(nullptr)
    , m_steps(new QStackedWidget(card()))
    , m_byPhone(nullptr)
    , m_byEmail(nullptr)
    , m_email(nullptr)
    , m_phone(nullptr)
    , m_captcha(nullptr)
    , m_code(nullptr)
    , m_sentTo(nullptr)
    , m_resend(nullptr)
    , m_resendCaptcha(nullptr)
    , m_password(nullptr)
    , m_confirm(nullptr)
    , m_primary(nullptr)
    , m_spinner(nullptr) {
    setObjectName(QStringLiteral("ForgotPasswordDialog"));
    setDismissible(false);
    body()->setSpacing(14);

    auto* back = AccountDialogParts::linkButton(QStringLiteral("返回登录"), card());
    back->setIcon(LucideIcons::toIcon(AccountIcons::arrowLeft(16), 16, ThemeColors::primary));
    back->setIconSize(QSize(16, 16));
    body()->addWidget(back, 0, Qt::AlignLeft);
    m_title->setProperty("role", "heading");
    body()->addWidget(m_title);
    body()->addWidget(m_subtitle);
    m_indicator = buildIndicator();
    body()->addWidget(m_indicator);
    // render uses the Step value as the page index, so this order is part of the contract: choose,
    // account, code, password, from 0 to 3.
    m_steps->addWidget(buildChooseStep());
    m_steps->addWidget(buildAccountStep());
    m_steps->addWidget(buildCodeStep());
    m_steps->addWidget(buildPasswordStep());
    body()->addWidget(m_steps);
    m_primary = AccountDialogParts::primaryButton(QStringLiteral("发送验证码"), card(), &m_spinner);
    body()->addWidget(m_primary);

    // The user can leave while a request is still running; send and reset therefore look at
    // isFinished after their await.
    connect(back, &QPushButton::clicked, this, [this] { done(0); });
    connect(m_flow, &PasswordResetFlow::changed, this, &ForgotPasswordDialog::render);
    // Theme colours are written into style sheets as text and don't follow a theme change by
    // themselves, so render has to write them again.
    connect(&Theme::instance(), &Theme::changed, this, &ForgotPasswordDialog::render);
    connect(m_byPhone, &QPushButton::clicked, this, [this] { m_flow->chooseMethod(ResetMethod::phone); });
    connect(m_byEmail, &QPushButton::clicked, this, [this] { m_flow->chooseMethod(ResetMethod::email); });
    // Both captcha fields show the one picture the flow holds, so a refresh from either of them
    // renews it for both.
    for (CaptchaInputField* captcha : {m_captcha, m_resendCaptcha})
        connect(captcha, &CaptchaInputField::refreshRequested, this, [this] { m_flow->loadCaptcha(); });
    connect(m_resend, &QPushButton::clicked, this, &ForgotPasswordDialog::resend);
    connect(m_resendCaptcha->field(), &AppTextField::returnPressed, this, &ForgotPasswordDialog::resend);
    connect(m_primary, &QPushButton::clicked, this, &ForgotPasswordDialog::onPrimary);
    // The first of the two password fields is left out: Return submits from the confirmation
    // field, once both can be filled in.
    for (AppTextField* field : {m_email, m_phone, m_code, m_confirm})
        connect(field, &AppTextField::returnPressed, this, &ForgotPasswordDialog::onPrimary);
    connect(m_captcha->field(), &AppTextField::returnPressed, this, &ForgotPasswordDialog::onPrimary);
    // The first render fills the empty labels. The captcha is requested already now, before a
    // method is chosen, and as changed is connected by this point, its loading state and picture
    // reach the fields.
    render();
    m_flow->loadCaptcha();
}

// Does not wait for the outcome: the caller gets the opened dialog back and can follow its
// finished signal.
ForgotPasswordDialog* ForgotPasswordDialog::showForgotPasswordDialog(QWidget* host,
                                                                     AuthRepository& repository,
                                                                     CaptchaApiService& captchaApi,
                                                                     VerificationTimings timings) {
    auto* dialog = new ForgotPasswordDialog(host, repository, captchaApi, timings);
    dialog->open();
    return dialog;
}

QPushButton* ForgotPasswordDialog::methodButton(ResetMethod method) const {
    return method == ResetMethod::phone ? m_byPhone : m_byEmail;
}

// Lays out three numbered marks with their texts and a line before each mark but the first, so two
// lines in all. Texts and colours are filled in by renderIndicator.
QWidget* ForgotPasswordDialog::buildIndicator() {
    auto* indicator = new QWidget(card());
    auto* row = new QHBoxLayout(indicator);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            auto* line = new QWidget(indicator);
            line->setFixedHeight(2);
            line->setObjectName(QStringLiteral("StepLine"));
            row->addWidget(line, 1);
        }
        auto* mark = new QLabel(indicator);
        mark->setFixedSize(24, 24);
        mark->setAlignment(Qt::AlignCenter);
        row->addWidget(mark);
        auto* text = new QLabel(indicator);
        row->addWidget(text);
        // Both lists grow together, so index i gives the mark and the text of the same step;
        // renderIndicator relies on exactly three of each.
        m_indicatorMarks << mark;
        m_indicatorTexts << text;
    }
    return indicator;
}

QWidget* ForgotPasswordDialog::buildChooseStep() {
    QVBoxLayout* column = nullptr;
    QWidget* widget = page(&column);
    m_byPhone = methodCard(AccountIcons::phone(20), QStringLiteral("通过手机号找回"),
                           QStringLiteral("使用绑定的手机号验证身份"), widget);
    m_byEmail = methodCard(AccountIcons::mail(20), QStringLiteral("通过邮箱找回"),
                           QStringLiteral("使用绑定的邮箱验证身份"), widget);
    column->addWidget(m_byPhone);
    column->addWidget(m_byEmail);
    return widget;
}

// Holds the fields of both methods on one page; render shows either the e-mail field alone or the
// phone field with the captcha.
QWidget* ForgotPasswordDialog::buildAccountStep() {
    QVBoxLayout* column = nullptr;
    QWidget* widget = page(&column);
    m_email = new AppTextField(widget);
    m_email->setLabel(QStringLiteral("邮箱地址"));
    m_email->setHint(QStringLiteral("请输入注册邮箱"));
    m_email->setPrefixIcon(AccountIcons::mail(18));
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    column->addWidget(m_email);
    m_phone = new AppTextField(widget);
    m_phone->setLabel(QStringLiteral("手机号"));
    m_phone->setHint(QStringLiteral("请输入注册手机号"));
    m_phone->setPrefixIcon(AccountIcons::phone(18));
    m_phone->lineEdit()->setMaxLength(11);
    // The hint steers on-screen keyboards and does not filter what a hardware keyboard types. Only
    // the length is limited here; the text goes to the flow as entered, and the flow supplies the
    // error to show.
    m_phone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    column->addWidget(m_phone);
    m_captcha = new CaptchaInputField(widget);
    m_captcha->setHint(QStringLiteral("请输入4位验证码"));
    m_captcha->setMaxLength(4);
    m_captcha->setTagIcon(true);
    column->addWidget(m_captcha);
    return widget;
}

QWidget* ForgotPasswordDialog::buildCodeStep() {
    QVBoxLayout* column = nullptr;
    QWidget* widget = page(&column);
    m_code = new AppTextField(widget);
    m_code->setLabel(QStringLiteral("验证码"));
    m_code->setHint(QStringLiteral("请输入6位验证码"));
    m_code->setPrefixIcon(AccountIcons::hash(18));
    m_code->lineEdit()->setMaxLength(6);
    // As with the phone number, this is a keyboard hint and not a validator: up to six characters
    // of any kind can reach verifyCode.
    m_code->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(m_code);
    auto* row = new QHBoxLayout;
    m_sentTo = AccountDialogParts::secondaryText(QString(), widget);
    m_sentTo->setObjectName(QStringLiteral("ResetSentTo"));
    row->addWidget(m_sentTo, 1);
    m_resend = AccountDialogParts::linkButton(QStringLiteral("重新发送"), widget);
    m_resend->setObjectName(QStringLiteral("ResendButton"));
    row->addWidget(m_resend);
    column->addLayout(row);
    // A resend by phone needs a captcha of its own (the first one is used up); it is entered here.
    m_resendCaptcha = new CaptchaInputField(widget);
    m_resendCaptcha->setObjectName(QStringLiteral("ResendCaptcha"));
    m_resendCaptcha->setHint(QStringLiteral("重新发送前请输入4位验证码"));
    m_resendCaptcha->setMaxLength(4);
    m_resendCaptcha->setTagIcon(true);
    column->addWidget(m_resendCaptcha);
    return widget;
}

// Neither the minimum length named in the hint nor the match of the two entries is checked by
// these fields; both texts go to resetPassword, and render shows the flow's password and
// confirmation errors.
QWidget* ForgotPasswordDialog::buildPasswordStep() {
    QVBoxLayout* column = nullptr;
    QWidget* widget = page(&column);
    m_password = new AppTextField(widget);
    m_password->setLabel(QStringLiteral("新密码"));
    m_password->setHint(QStringLiteral("请输入新密码（至少6个字符）"));
    m_password->setPrefixIcon(AccountIcons::keyRound(18));
    m_password->setObscure(true);
    m_password->setToggleEnabled(true);
    column->addWidget(m_password);
    m_confirm = new AppTextField(widget);
    m_confirm->setLabel(QStringLiteral("确认新密码"));
    m_confirm->setHint(QStringLiteral("请再次输入新密码"));
    m_confirm->setPrefixIcon(AccountIcons::keyRound(18));
    m_confirm->setObscure(true);
    m_confirm->setToggleEnabled(true);
    column->addWidget(m_confirm);
    return widget;
}

// `current` counts from 0 over the three marks, not over the four pages. Steps before it count as
// passed, the one equal to it as active.
void ForgotPasswordDialog::renderIndicator(int current) {
    const bool phone = m_flow->method() == ResetMethod::phone;
    const QStringList texts{phone ? QStringLiteral("验证手机") : QStringLiteral("验证邮箱"),
                            QStringLiteral("验证码"), QStringLiteral("重置密码")};
    const ThemeColors& colors = Theme::instance().colors();
    // With current = 1 the first mark shows a tick, the second shows 2, both on the primary
    // colour, and the third shows 3 on the neutral fill; only the second text is bold and
    // coloured.
    for (int i = 0; i < 3; ++i) {
        const bool passed = i < current;
        const bool active = i == current;
        m_indicatorMarks[i]->setText(passed ? QStringLiteral("✓") : QString::number(i + 1));
        const QString fill = passed || active ? LucideIcons::colorText(ThemeColors::primary)
                                              : LucideIcons::colorText(colors.fieldFill);
        const QString ink =
            passed || active ? QStringLiteral("#FFFFFF") : LucideIcons::colorText(colors.secondaryText);
        // A radius of 12 on the fixed 24 × 24 label makes the mark a circle.
        m_indicatorMarks[i]->setStyleSheet(
            QStringLiteral(
                "background: %1; color: %2; border-radius: 12px; font-size: 12px; font-weight: 600;")
                .arg(fill, ink));
        m_indicatorTexts[i]->setText(texts[i]);
        m_indicatorTexts[i]->setStyleSheet(QStringLiteral("font-size: 12px; color: %1; font-weight: %2;")
                                               .arg(active ? LucideIcons::colorText(ThemeColors::primary)
                                                           : LucideIcons::colorText(colors.secondaryText),
                                                    active ? QStringLiteral("600") : QStringLiteral("400")));
    }
    // The lines are not kept in a list but found by the object name given in buildIndicator. They
    // keep the border colour whether or not the step before them is passed.
    for (QWidget* line : m_indicator->findChildren<QWidget*>(QStringLiteral("StepLine")))
        line->setStyleSheet(QStringLiteral("background: %1;").arg(LucideIcons::colorText(colors.border)));
}

// Brings every page in line with the flow and keeps no state of its own, so it can run at any time
// after construction. It leaves the text typed into the fields alone; clearing that is up to send.
void ForgotPasswordDialog::render() {
    using Step = PasswordResetFlow::Step;
    const bool phone = m_flow->method() == ResetMethod::phone;
    const Step step = m_flow->step();
    switch (step) {
    case Step::chooseMethod:
        m_title->setText(QStringLiteral("找回密码"));
        m_subtitle->setText(QStringLiteral("请选择验证方式"));
        break;
    case Step::inputAccount:
        m_title->setText(phone ? QStringLiteral("手机找回") : QStringLiteral("邮箱找回"));
        m_subtitle->setText(phone ? QStringLiteral("请输入您的注册手机号")
                                  : QStringLiteral("请输入您的注册邮箱"));
        break;
    case Step::inputCode:
        m_title->setText(QStringLiteral("验证身份"));
        m_subtitle->setText(QStringLiteral("我们已向您的") +
                            (phone ? QStringLiteral("手机") : QStringLiteral("邮箱")) +
                            QStringLiteral("发送了验证码"));
        break;
    case Step::inputPassword:
        m_title->setText(QStringLiteral("设置新密码"));
        m_subtitle->setText(QStringLiteral("请设置新密码"));
        break;
    }
    const int index = static_cast<int>(step);
    m_steps->setCurrentIndex(index);
    m_indicator->setVisible(step != Step::chooseMethod);
    // The choice page has no mark, so the marks lag the pages by one: the account page is index 1
    // and lights mark 0, the password page is index 3 and lights mark 2.
    if (step != Step::chooseMethod)
        renderIndicator(index - 1);

    for (QPushButton* method : {m_byPhone, m_byEmail})
        method->setStyleSheet(
            QStringLiteral("QPushButton#ResetMethodCard { background: %1; border: 1px solid %2;"
                           " border-radius: 10px; padding: 0; text-align: left; }"
                           "QPushButton#ResetMethodCard:hover { border-color: #FF8F00; }")
                .arg(LucideIcons::colorText(Theme::instance().colors().surface),
                     LucideIcons::colorText(Theme::instance().colors().border)));
    // Only the field of the chosen method is visible, and only that one receives the account error
    // below. The e-mail way shows no captcha on either step.
    m_email->setVisible(!phone);
    m_phone->setVisible(phone);
    m_captcha->setVisible(phone);
    m_resendCaptcha->setVisible(phone);
    (phone ? m_phone : m_email)->setErrorText(m_flow->accountError());
    for (CaptchaInputField* captcha : {m_captcha, m_resendCaptcha}) {
        captcha->setErrorText(m_flow->captchaError());
        captcha->setLoading(m_flow->codeState().isCaptchaLoading());
        // While a new picture is loading the field is left with the one it has; the flow's image
        // is taken over once loading has ended.
        if (!m_flow->codeState().isCaptchaLoading())
            captcha->setPicture(m_flow->codeState().captchaImage());
    }
    m_code->setErrorText(m_flow->codeError());
    m_sentTo->setText(QStringLiteral("验证码已发送至 ") + m_flow->sentTo());
    // With 42 seconds left the link reads 42秒后重发 and is grey; at 0 it gets its plain text and
    // default style back.
    const int seconds = m_flow->codeState().countdownSeconds();
    const QString resend =
        seconds > 0 ? QStringLiteral("%1秒后重发").arg(seconds) : QStringLiteral("重新发送");
    m_resend->setText(resend);
    m_resend->setAccessibleName(resend);
    // Two conditions lock the link, the countdown and a running request. resend reads this enabled
    // state, so it is the rule for the Return key too.
    m_resend->setEnabled(seconds == 0 && !m_flow->isRunning());
    m_resend->setStyleSheet(seconds > 0 ? QStringLiteral("color: #9CA3AF;") : QString());
    m_password->setErrorText(m_flow->passwordError());
    m_confirm->setErrorText(m_flow->confirmError());

    const QString primary = step == Step::inputCode       ? QStringLiteral("验证")
                            : step == Step::inputPassword ? QStringLiteral("重置密码")
                                                          : QStringLiteral("发送验证码");
    m_primary->setVisible(step != Step::chooseMethod);
    m_primary->setAccessibleName(primary);
    AccountDialogParts::setBusy(m_primary, m_spinner, m_flow->isRunning(), primary);
    // A stacked widget asks for the size of its largest page, which would leave a gap under the
    // short ones. The height is taken from the current page, and last, because the visibility and
    // error texts set above can change it.
    m_steps->setFixedHeight(m_steps->currentWidget()->sizeHint().height());
}

// One handler for the button and for Return in the fields. The running check matters for Return,
// which can be pressed again while a request is under way.
void ForgotPasswordDialog::onPrimary() {
    using Step = PasswordResetFlow::Step;
    if (m_flow->isRunning())
        return;
    switch (m_flow->step()) {
    case Step::chooseMethod:
        return;
    case Step::inputAccount:
        send();
        return;
    case Step::inputCode:
        // verifyCode answers at once, without an await. The focus moves on only when it accepts
        // the code.
        if (m_flow->verifyCode(m_code->text()))
            m_password->lineEdit()->setFocus();
        return;
    case Step::inputPassword:
        reset();
        return;
    }
}

// Return in the captcha field arrives here without going through the link, so the link's enabled
// state is checked again; otherwise Return would get round the countdown.
void ForgotPasswordDialog::resend() {
    if (m_resend->isEnabled())
        send();
}

// Serves both the first sending and a resend; the flow's step tells them apart. The coroutine is
// started without being awaited, so it has to deal with every outcome itself.
QCoro::Task<> ForgotPasswordDialog::send() {
    QPointer<ForgotPasswordDialog> self(this);
    // The step is read before the await, since it may have changed by the time the request
    // returns; the captcha chosen here is the one the user typed into.
    const bool resending = m_flow->step() == PasswordResetFlow::Step::inputCode;
    CaptchaInputField* captcha = resending ? m_resendCaptcha : m_captcha;
    const QString email = m_email->text();
    const QString phone = m_phone->text();
    const QString captchaText = captcha->text();
    const SendOutcome outcome = co_await m_flow->sendCode(email, phone, captchaText);
    // During the await the dialog may have been deleted, which empties the QPointer, or closed.
    // `self` has to be tested first, because isFinished reads the object.
    if (!self || isFinished())
        co_return;
    if (outcome == SendOutcome::sent) {
        // Both captcha fields are emptied, so a later resend starts with a blank one and not with
        // an answer already spent.
        m_captcha->clear();
        m_resendCaptcha->clear();
        m_code->lineEdit()->setFocus();
        ToastHelper::showSuccess(m_flow->method() == ResetMethod::phone
                                     ? QStringLiteral("验证码已发送至您的手机")
                                     : QStringLiteral("验证码已发送至您的邮箱，如未收到，请检查垃圾邮件"));
    } else if (outcome == SendOutcome::failed && m_flow->method() == ResetMethod::phone) {
        // Only a failed request clears the answer, and only by phone, where a captcha is shown.
        // Any other outcome leaves the typed text for the user to correct.
        captcha->clear();
    }
}

// Closes the dialog with 1 once the flow reports success. On false it stays open with both entries
// kept, so they can be corrected and sent again.
QCoro::Task<> ForgotPasswordDialog::reset() {
    QPointer<ForgotPasswordDialog> self(this);
    const bool done = co_await m_flow->resetPassword(m_password->text(), m_confirm->text());
    if (!self || isFinished() || !done)
        co_return;
    // The local `done` hides the dialog's method of that name, hence the `this->`. Nothing after
    // this call touches the dialog.
    this->done(1);
    ToastHelper::showSuccess(QStringLiteral("密码重置成功，请使用新密码登录"));
}

} // namespace tarnwick
