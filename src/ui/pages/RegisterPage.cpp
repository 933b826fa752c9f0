/*
 * Builds the sign-up form and keeps what it shows in step with its fields, the auth service and
 * the theme. An edit clears the last auth error and runs refresh(), which works out field errors,
 * strength, banner and button from the current values, so no validity is cached. A submit runs
 * handleRegister(), a coroutine that awaits the auth service and, on success, changes the window
 * scope and replaces the page. Terms links go through openTerms(), which may park a request in
 * m_pendingTerms until the configuration changes. The services and helpers in AppContext may be
 * null and are checked before use.
 */
#include "ui/pages/RegisterPage.h"

#include "accounts/Auth.h"
#include "config/SystemConfig.h"
#include "ui/kit/AppTextField.h"
#include "ui/kit/ErrorBanner.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/AuthPageFrame.h"
#include "ui/pages/PasswordStrengthCalculator.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/LinkOpener.h"
#include "ui/shell/Navigator.h"
#include "ui/shell/WindowStateListener.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tarnwick {

namespace {
// The text doubles as the accessible name, so both stay equal. The role property is something a
// style sheet can select on.
QPushButton* linkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("role", "link");
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace

RegisterPage::RegisterPage(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context) {
    setObjectName(QStringLiteral("RegisterPage"));
    // Created without a parent; it is handed to the AuthPageFrame further down, once the form is
    // filled.
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("FormCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(32, 28, 32, 24);
    form->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("注册账号"), card);
    title->setProperty("role", "title");
    form->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("创建你的星梭工坊账户"), card);
    subtitle->setProperty("role", "secondary");
    form->addWidget(subtitle);

    m_username = new AppTextField(card);
    m_username->setHint(QStringLiteral("请输入用户名"));
    m_username->setPrefixIcon(LucideIcons::user(18));
    form->addWidget(m_username);

    m_password = new AppTextField(card);
    m_password->setHint(QStringLiteral("请输入密码"));
    m_password->setPrefixIcon(LucideIcons::chrome(QStringLiteral("lock")));
    m_password->setObscure(true);
    m_password->setToggleEnabled(true);
    form->addWidget(m_password);

    // Bar, label and hint share one container so that refresh() can show or hide them with a
    // single call.
    m_strength = new QWidget(card);
    auto* strengthColumn = new QVBoxLayout(m_strength);
    strengthColumn->setContentsMargins(0, 0, 0, 0);
    strengthColumn->setSpacing(4);
    auto* strengthRow = new QHBoxLayout;
    m_strengthBar = new QProgressBar(m_strength);
    m_strengthBar->setObjectName(QStringLiteral("StrengthBar"));
    // Must cover the levels of PasswordStrengthCalculator: QProgressBar ignores a value outside
    // its range and would keep showing the previous one.
    m_strengthBar->setRange(0, 3);
    m_strengthBar->setTextVisible(false);
    m_strengthBar->setFixedHeight(6);
    strengthRow->addWidget(m_strengthBar, 1);
    m_strengthLabel = new QLabel(m_strength);
    m_strengthLabel->setProperty("role", "strength");
    strengthRow->addWidget(m_strengthLabel);
    strengthColumn->addLayout(strengthRow);
    auto* hint = new QLabel(QStringLiteral("密码至少6个字符，建议包含字母、数字和特殊字符"), m_strength);
    hint->setProperty("role", "hint");
    hint->setWordWrap(true);
    strengthColumn->addWidget(hint);
    form->addWidget(m_strength);

    m_confirm = new AppTextField(card);
    m_confirm->setHint(QStringLiteral("请再次输入密码"));
    m_confirm->setPrefixIcon(LucideIcons::chrome(QStringLiteral("lock")));
    m_confirm->setObscure(true);
    m_confirm->setToggleEnabled(true);
    m_confirm->setToggleSubject(QStringLiteral("确认密码"));
    form->addWidget(m_confirm);

    // The consent sentence wraps as one text with its two links, so it is never cut at the card edge.
    auto* terms = new QHBoxLayout;
    terms->setSpacing(6);
    m_terms = new QCheckBox(card);
    // The box has no text of its own because the sentence sits in the label beside it, so
    // assistive tools depend on this name.
    m_terms->setAccessibleName(QStringLiteral("我已阅读并同意用户协议和隐私政策"));
    m_terms->setCursor(Qt::PointingHandCursor);
    terms->addWidget(m_terms, 0, Qt::AlignTop);
    m_termsText = new QLabel(card);
    m_termsText->setObjectName(QStringLiteral("TermsText"));
    m_termsText->setProperty("role", "secondary");
    m_termsText->setWordWrap(true);
    m_termsText->setTextFormat(Qt::RichText);
    m_termsText->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The href values are keys, not addresses. QLabel hands them to linkActivated, where
    // "agreement" is compared literally and anything else counts as privacy, so a renamed or added
    // link must be changed there too.
    m_termsText->setText(QStringLiteral(
        "我已阅读并同意<a href=\"agreement\" style=\"color:#FF8F00; text-decoration:none;\">《用户协议》</a>"
        "和<a href=\"privacy\" style=\"color:#FF8F00; text-decoration:none;\">《隐私政策》</a>"));
    terms->addWidget(m_termsText, 1);
    form->addLayout(terms);

    m_banner = new ErrorBanner(card);
    form->addWidget(m_banner);

    // The last argument receives the spinner. refresh() dereferences m_spinner, so this has to
    // come before anything that can trigger a refresh.
    m_register = AuthPageFrame::createSubmitButton(QStringLiteral("立即注册"), QStringLiteral("立即注册"),
                                                   QStringLiteral("RegisterButton"), card, &m_spinner);
    form->addWidget(m_register);

    auto* links = new QHBoxLayout;
    links->setSpacing(4);
    links->addStretch();
    auto* have = new QLabel(QStringLiteral("已有账号？"), card);
    have->setProperty("role", "secondary");
    links->addWidget(have);
    auto* loginLink = linkButton(QStringLiteral("立即登录"), card);
    links->addWidget(loginLink);
    links->addStretch();
    form->addLayout(links);

    auto* frame = new AuthPageFrame(card, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    connect(frame, &AuthPageFrame::closeRequested, this, [this] {
        if (m_context.shutdown)
            m_context.shutdown->requestShutdown();
    });
    // The error is cleared first so that refresh() reads a state without the old message.
    // refresh() is still called directly, because the new field text needs checking whatever the
    // auth service signals.
    const auto edited = [this] {
        if (m_context.services.auth)
            m_context.services.auth->clearError();
        refresh();
    };
    connect(m_username, &AppTextField::textEdited, this, edited);
    connect(m_password, &AppTextField::textEdited, this, edited);
    connect(m_confirm, &AppTextField::textEdited, this, edited);
    connect(m_terms, &QCheckBox::toggled, this, edited);
    // A QCoro task starts at once and keeps running when the returned object is dropped, so
    // nothing has to hold it here.
    connect(m_register, &QPushButton::clicked, this, [this] { handleRegister(); });
    connect(m_termsText, &QLabel::linkActivated, this, [this](const QString& link) {
        if (link == QLatin1String("agreement"))
            openTerms(SystemConfig::kUserAgreement, QStringLiteral("用户协议"));
        else
            openTerms(SystemConfig::kPrivacyPolicy, QStringLiteral("隐私政策"));
    });
    // With the history "/" then "/register", depth is 2 and entry 0 is "/", so the page pops. With
    // "/register" alone, depth is 1 and the page is replaced instead.
    connect(loginLink, &QPushButton::clicked, this, [this] {
        Navigator* navigator = m_context.navigator;
        if (!navigator)
            return;
        // Opened on top of the sign-in page: going back to it avoids a second sign-in page.
        if (navigator->depth() > 1 &&
            navigator->history().value(navigator->depth() - 2) == QLatin1String("/"))
            navigator->pop();
        else
            navigator->replace(QStringLiteral("/"));
    });
    // The auth state outlives this page, so an error left by an earlier attempt is dropped before
    // the form is shown.
    if (m_context.services.auth) {
        connect(m_context.services.auth, &Auth::changed, this, &RegisterPage::refresh);
        m_context.services.auth->clearError();
    }
    // The bar's style sheet is built from theme colours in refresh(), so it has to be rebuilt when
    // the theme changes.
    connect(&Theme::instance(), &Theme::changed, this, &RegisterPage::refresh);
    if (m_context.services.systemConfig) {
        // Connected before ensureLoaded() so that a change signalled during that call is not
        // missed.
        connect(m_context.services.systemConfig, &SystemConfig::changed, this,
                &RegisterPage::openPendingTerms);
        m_context.services.systemConfig->ensureLoaded();
    }
    // Sets the starting state even without an auth service: strength hidden and the button
    // disabled, since an empty form is not valid.
    refresh();
}

// The pattern must match the whole text and accepts ASCII letters and digits only. "abc12" fails
// with 5 characters and "abc 123" fails on the space, so a name that passes has nothing to trim.
bool RegisterPage::isValidUsername(const QString& username) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]{6,16}")));
    return pattern.match(username).hasMatch();
}

// Strength plays no part: a weak password of 6 characters passes. The length is counted in UTF-16
// units, and the password is compared and later sent untrimmed. Loading is not considered here;
// refresh() adds that for the button.
bool RegisterPage::isFormValid() const {
    return isValidUsername(m_username->text()) && m_password->text().size() >= 6 &&
           m_confirm->text() == m_password->text() && m_terms->isChecked();
}

// Safe to call from any of the connected signals because it derives everything anew and never
// writes the text of a field.
void RegisterPage::refresh() {
    const QString username = m_username->text();
    // An empty name shows no error, so a fresh form is not red, yet isFormValid() still keeps the
    // button disabled.
    m_username->setErrorText(!username.isEmpty() && !isValidUsername(username)
                                 ? QStringLiteral("用户名必须是6-16位字母或数字")
                                 : QString());
    const QString confirm = m_confirm->text();
    // Checked on password edits as well: if both fields hold "abc123" and the password becomes
    // "abc1234", the error appears under the confirmation.
    m_confirm->setErrorText(!confirm.isEmpty() && confirm != m_password->text()
                                ? QStringLiteral("两次输入的密码不一致")
                                : QString());
    const PasswordStrength strength = PasswordStrengthCalculator::calculate(m_password->text());
    m_strength->setVisible(!m_password->text().isEmpty());
    m_strengthLabel->setText(QStringLiteral("强度: ") + strength.label);
    m_strengthLabel->setStyleSheet(
        QStringLiteral("font-size: 12px; color: %1;").arg(LucideIcons::colorText(strength.color)));
    m_strengthBar->setValue(strength.level);
    // The track takes the theme's border colour and the filled part the strength colour, which is
    // why both theme changes and edits end up here.
    m_strengthBar->setStyleSheet(
        QStringLiteral("#StrengthBar { background: %1; border: none; border-radius: 3px; }"
                       "#StrengthBar::chunk { background: %2; border-radius: 3px; }")
            .arg(LucideIcons::colorText(Theme::instance().colors().border),
                 LucideIcons::colorText(strength.color)));

    const AuthState state = m_context.services.auth ? m_context.services.auth->state() : AuthState{};
    m_banner->setMessage(state.errorMessage.value_or(QString()));
    const bool loading = state.isLoading();
    // Disabled while a request is running, so a second click cannot start another registration.
    // The caption is emptied to make room for the spinner.
    m_register->setEnabled(isFormValid() && !loading);
    m_register->setText(loading ? QString() : QStringLiteral("立即注册"));
    m_spinner->setVisible(loading);
}

// Opens the link if the configuration is loaded, parks it while loading, and in any other status
// warns and starts another load. After the warning nothing is remembered, so the user has to press
// again. Without a configuration service the value is empty and LinkOpener gets it with the two
// failure texts.
void RegisterPage::openTerms(const QString& key, const QString& name) {
    SystemConfig* config = m_context.services.systemConfig;
    if (config && config->state().status != SystemConfigStatus::Loaded) {
        // Not loaded (yet): open the link once it arrives, or say so and try again.
        m_pendingTerms.reset();
        if (config->state().status == SystemConfigStatus::Loading) {
            m_pendingTerms = std::make_pair(key, name);
            return;
        }
        ToastHelper::showWarning(QStringLiteral("暂时无法打开%1，请稍后重试").arg(name));
        config->ensureLoaded();
        return;
    }
    const QString value = config ? config->state().value(key) : QString();
    LinkOpener::openConfigured(value, name + QStringLiteral("地址无效"), QStringLiteral("无法打开") + name);
}

// Runs on each configuration change and does nothing until a parked request exists and loading has
// ended, whether or not it succeeded.
void RegisterPage::openPendingTerms() {
    SystemConfig* config = m_context.services.systemConfig;
    if (!m_pendingTerms || !config || config->state().status == SystemConfigStatus::Loading)
        return;
    // The request is moved out into locals before use. openTerms() takes references and resets
    // m_pendingTerms, so passing references into the member would leave them dangling. Emptying it
    // first also stops a nested change signal from opening the link twice.
    const auto [key, name] = *std::exchange(m_pendingTerms, std::nullopt);
    // A request is dropped if the page is hidden by now, so no link opens out of context.
    if (isVisible())
        openTerms(key, name);
}

QCoro::Task<void> RegisterPage::handleRegister() {
    if (!isFormValid() || !m_context.services.auth)
        co_return;
    // The page can be destroyed while the request is pending. After the await, self must be tested
    // before any member is touched.
    QPointer<RegisterPage> self(this);
    const bool ok =
        co_await m_context.services.auth->registerUser(m_username->text().trimmed(), m_password->text());
    if (!self)
        co_return;
    // A failure needs no handling here: the banner text comes from the auth state through
    // refresh().
    if (ok) {
        if (m_context.windowState)
            m_context.windowState->setScope(WindowStateListener::kMain);
        if (m_context.navigator)
            m_context.navigator->replace(QStringLiteral("/scripts"));
    }
    emit registerFinished(ok);
}

} // namespace tarnwick
