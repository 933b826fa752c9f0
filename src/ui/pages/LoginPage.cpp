/*
 * Runs the sign-in form and turns the session state of Auth into what the page shows. User input
 * goes through submit() and validate() to handleLogin(), while remembered credentials arrive
 * through loadSavedCredentials() and may lead on to handleAutoLogin(). Both routes end in
 * enterMain() on success and in loginFinished either way. The error banner, the button and the
 * spinner are not set by these routes but by refreshFromSession(), whenever Auth reports a change.
 * Code after a co_await may run when the page is already gone, so it checks a QPointer first.
 */
#include "ui/pages/LoginPage.h"

#include "accounts/Auth.h"
#include "platform/DeviceUtils.h"
#include "ui/account/ForgotPasswordDialog.h"
#include "ui/kit/AppTextField.h"
#include "ui/kit/ErrorBanner.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Spinner.h"
#include "ui/pages/AuthPageFrame.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/Navigator.h"
#include "ui/shell/WindowStateListener.h"

#include <QCheckBox>
#include <QCoro/QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QPushButton* linkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("role", "link");
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Prefers the device service of the context, then the global instance if it has been initialized.
// The last resort is a fixed set with the same three keys the sign-in calls read, its device_id
// left empty.
QMap<QString, QString> deviceInfo(AppContext& context) {
    if (context.services.deviceUtils)
        return context.services.deviceUtils->deviceInfo();
    if (DeviceUtils::isInitialized())
        return DeviceUtils::instance().deviceInfo();
    return {{QStringLiteral("device_name"), QStringLiteral("Windows电脑")},
            {QStringLiteral("device_id"), QString()},
            {QStringLiteral("device_type"), QStringLiteral("pc")}};
}

} // namespace

LoginPage::LoginPage(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context) {
    setObjectName(QStringLiteral("LoginPage"));
    // Created without a parent, since AuthPageFrame adopts it further down.
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("FormCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(32, 32, 32, 28);
    form->setSpacing(16);

    auto* title = new QLabel(QStringLiteral("欢迎登录"), card);
    title->setProperty("role", "title");
    form->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("登录你的星梭工坊账户"), card);
    subtitle->setProperty("role", "secondary");
    form->addWidget(subtitle);
    form->addSpacing(4);

    m_username = new AppTextField(card);
    m_username->setLabel(QStringLiteral("用户名"));
    m_username->setHint(QStringLiteral("请输入用户名"));
    m_username->setPrefixIcon(LucideIcons::user(18));
    form->addWidget(m_username);

    m_password = new AppTextField(card);
    m_password->setLabel(QStringLiteral("密码"));
    m_password->setHint(QStringLiteral("请输入密码"));
    m_password->setPrefixIcon(LucideIcons::chrome(QStringLiteral("lock")));
    m_password->setObscure(true);
    m_password->setToggleEnabled(true);
    form->addWidget(m_password);

    auto* choices = new QHBoxLayout;
    choices->setSpacing(24);
    m_remember = new QCheckBox(QStringLiteral("记住密码"), card);
    m_remember->setAccessibleName(QStringLiteral("记住密码"));
    m_autoLogin = new QCheckBox(QStringLiteral("自动登录"), card);
    m_autoLogin->setAccessibleName(QStringLiteral("自动登录"));
    choices->addWidget(m_remember);
    choices->addWidget(m_autoLogin);
    choices->addStretch();
    form->addLayout(choices);

    m_banner = new ErrorBanner(card);
    form->addWidget(m_banner);

    // Also fills m_spinner, which refreshFromSession() uses, so this has to come before the first
    // refresh.
    m_login = AuthPageFrame::createSubmitButton(QStringLiteral("登 录"), QStringLiteral("登录"),
                                                QStringLiteral("LoginButton"), card, &m_spinner);
    form->addWidget(m_login);

    auto* links = new QHBoxLayout;
    links->setSpacing(4);
    auto* noAccount = new QLabel(QStringLiteral("还没有账号？"), card);
    noAccount->setProperty("role", "secondary");
    links->addWidget(noAccount);
    auto* registerLink = linkButton(QStringLiteral("立即注册"), card);
    links->addWidget(registerLink);
    links->addStretch();
    auto* forgot = linkButton(QStringLiteral("忘记密码？"), card);
    links->addWidget(forgot);
    form->addLayout(links);

    m_frame = new AuthPageFrame(card, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);

    // The page leaves the decision to quit to the shutdown handler. Without one in the context the
    // cross does nothing.
    connect(m_frame, &AuthPageFrame::closeRequested, this, [this] {
        if (m_context.shutdown)
            m_context.shutdown->requestShutdown();
    });
    // Editing a field removes its own error and the session error, so no message stays beside
    // input it no longer describes. The other field keeps its error until it is edited or
    // validated again.
    connect(m_username, &AppTextField::textEdited, this, [this] {
        m_username->setErrorText(QString());
        clearSessionError();
    });
    connect(m_password, &AppTextField::textEdited, this, [this] {
        m_password->setErrorText(QString());
        clearSessionError();
    });
    connect(m_remember, &QCheckBox::toggled, this, &LoginPage::clearSessionError);
    connect(m_autoLogin, &QCheckBox::toggled, this, &LoginPage::clearSessionError);
    // The button and the return key in either field share submit(), so the check for a running
    // sign-in covers all three.
    connect(m_login, &QPushButton::clicked, this, &LoginPage::submit);
    connect(m_username, &AppTextField::returnPressed, this, &LoginPage::submit);
    connect(m_password, &AppTextField::returnPressed, this, &LoginPage::submit);
    connect(registerLink, &QPushButton::clicked, this, [this] {
        if (m_context.navigator)
            m_context.navigator->push(QStringLiteral("/register"));
    });
    // The dialog takes both services by reference, so the link has no effect unless both are
    // present.
    connect(forgot, &QPushButton::clicked, this, [this] {
        const UiServices& services = m_context.services;
        if (services.authRepository && services.captchaApi)
            ForgotPasswordDialog::showForgotPasswordDialog(
                window(), *services.authRepository, *services.captchaApi, services.timings.verification);
    });
    // With the page as the receiver, Qt drops the connection when the page is destroyed, even if
    // Auth lives on.
    if (m_context.services.auth)
        connect(m_context.services.auth, &Auth::changed, this, &LoginPage::refreshFromSession);

    // The order matters: an error left in the session is cleared before the first refresh reads
    // the state. Loading comes last because a QCoro task starts running at once and writes to the
    // fields made above.
    clearSessionError();
    refreshFromSession();
    loadSavedCredentials();
}

void LoginPage::clearSessionError() {
    if (m_context.services.auth)
        m_context.services.auth->clearError();
}

// Derives the whole loading and error display from one snapshot of the state, so the parts cannot
// disagree. Without an Auth the default state stands in for it.
void LoginPage::refreshFromSession() {
    const AuthState state = m_context.services.auth ? m_context.services.auth->state() : AuthState{};
    // No error becomes an empty message.
    m_banner->setMessage(state.errorMessage.value_or(QString()));
    const bool loading = state.isLoading();
    m_login->setEnabled(!loading);
    // The text is blanked while loading because the spinner sits in the middle of the same button.
    m_login->setText(loading ? QString() : QStringLiteral("登 录"));
    m_spinner->setVisible(loading);
}

void LoginPage::initCredentials(const QString& username, const QString& password, bool rememberMe,
                                bool autoLogin) {
    m_username->setText(username);
    m_password->setStoredText(password);
    // A box that really changes emits toggled, which also runs clearSessionError().
    m_remember->setChecked(rememberMe);
    m_autoLogin->setChecked(autoLogin);
}

// Checks both fields before returning, so the user sees both errors at once. Setting an empty text
// also removes an error from an earlier attempt.
bool LoginPage::validate() {
    const QString username = m_username->text().trimmed();
    QString userError;
    // The name is measured without surrounding blanks: "  abcde " counts as 5 characters and is
    // refused, while "abcdef" passes.
    if (username.isEmpty())
        userError = QStringLiteral("请输入用户名");
    else if (username.size() < 6)
        userError = QStringLiteral("用户名至少需要6个字符");
    // The password is not trimmed, so one made of blanks counts as entered.
    const QString passwordError = m_password->text().isEmpty() ? QStringLiteral("请输入密码") : QString();
    m_username->setErrorText(userError);
    m_password->setErrorText(passwordError);
    return userError.isEmpty() && passwordError.isEmpty();
}

// Ignores the request while a sign-in is running. The disabled button does not stop the return key
// in the fields, so this check does. The task may be dropped, since a QCoro coroutine keeps
// running without its handle.
void LoginPage::submit() {
    if (m_context.services.auth && m_context.services.auth->state().isLoading())
        return;
    handleLogin();
}

// The window scope is switched before the main page is opened. Replacing the route, not pushing
// it, leaves no sign-in page to go back to.
void LoginPage::enterMain() {
    if (m_context.windowState)
        m_context.windowState->setScope(WindowStateListener::kMain);
    if (m_context.navigator)
        m_context.navigator->replace(QStringLiteral("/scripts"));
}

QCoro::Task<void> LoginPage::handleLogin() {
    if (!validate() || !m_context.services.auth)
        co_return;
    // The page can be destroyed while the request runs. The QPointer then turns null, and this
    // must not be touched any more.
    QPointer<LoginPage> self(this);
    const auto device = deviceInfo(m_context);
    Auth* auth = m_context.services.auth;
    // The name is trimmed just as in validate(), so what is sent is what was checked. The
    // arguments are read from the form before the coroutine suspends.
    const bool ok = co_await auth->login(
        m_username->text().trimmed(), m_password->text(), m_autoLogin->isChecked(),
        device.value(QStringLiteral("device_id")), device.value(QStringLiteral("device_name")),
        device.value(QStringLiteral("device_type")), m_remember->isChecked());
    if (!self)
        co_return;
    if (ok)
        enterMain();
    emit loginFinished(ok);
}

// Fills the form and, if the user chose so, signs in after a short delay. Without saved
// credentials the form stays as it is.
QCoro::Task<void> LoginPage::loadSavedCredentials() {
    if (!m_context.services.authRepository)
        co_return;
    QPointer<LoginPage> self(this);
    const auto saved = co_await m_context.services.authRepository->getSavedCredentials();
    if (!self || !saved)
        co_return;
    initCredentials(saved->username, saved->password, saved->rememberMe, saved->autoLogin);
    if (!saved->autoLogin || m_autoLoginStarted)
        co_return;
    // Set before the wait, so that one page starts at most one automatic sign-in.
    m_autoLoginStarted = true;
    // The timer lives in the coroutine frame and therefore survives the suspension below.
    QTimer delay;
    delay.setSingleShot(true);
    delay.start(m_context.services.timings.autoLoginDelay);
    co_await delay;
    // A page that was left during the delay must not sign in behind the user's back. The pointer
    // is tested first because isVisible() needs a living page.
    if (!self || !isVisible())
        co_return;
    co_await handleAutoLogin();
}

// Passes only the device details and nothing from the form. The outcome is handled as in
// handleLogin().
QCoro::Task<void> LoginPage::handleAutoLogin() {
    if (!m_context.services.auth)
        co_return;
    QPointer<LoginPage> self(this);
    const auto device = deviceInfo(m_context);
    const bool ok = co_await m_context.services.auth->autoLogin(device.value(QStringLiteral("device_id")),
                                                                device.value(QStringLiteral("device_name")),
                                                                device.value(QStringLiteral("device_type")));
    if (!self)
        co_return;
    if (ok)
        enterMain();
    emit loginFinished(ok);
}

} // namespace tarnwick
