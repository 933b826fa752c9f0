#include "UiFixture.h"

#include "accounts/SessionListeners.h"
#include "core/Md5.h"
#include "ui/account/CaptchaInputField.h"
#include "ui/account/ForgotPasswordDialog.h"
#include "ui/account/LogoutConfirmDialog.h"
#include "ui/account/UnbindEmailDialog.h"
#include "ui/account/VerificationCodeDialog.h"
#include "ui/kit/AppTextField.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/LoginPage.h"
#include "ui/pages/ProfilePage.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/Navigator.h"
#include "ui/shell/ProfileMenu.h"
#include "ui/shell/TopBar.h"
#include "ui/shell/WindowStateListener.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

using namespace tarnwick;

namespace {

// What the client writes to its own log while a test runs.
QStringList g_clientLog;

void recordClientLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category && QByteArray(context.category) == "tarnwick")
        g_clientLog << message;
}

class RecordingListeners : public SessionListeners {
public:
    void setCurrentUser(const std::optional<QString>& userName) override { users << userName; }
    void resetUserLists() override { ++resets; }
    void stopRunningScript() override { ++stops; }

    QList<std::optional<QString>> users;
    int resets = 0;
    int stops = 0;
};

QPushButton* buttonNamed(QWidget* root, const QString& name) {
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if ((button->accessibleName() == name || button->text() == name) && button->isVisibleTo(root))
            return button;
    return nullptr;
}

} // namespace

class TestAccountScreens : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void wrongCaptchaRefreshesThePictureAndShowsTheServerMessage();
    void resendStaysDisabledForTheCountdown();
    void passwordResetLetsTheNewPasswordSignIn();
    void bindingAPhoneAndUnbindingTheEmailUpdateTheProfilePage();
    void signOutFromTheMenuAsksFirstAndClearsTheSession();
    void menuRefreshesTheUserRecordAtMostEveryThirtySeconds();
    void menuShowsTheAccountAndLeadsOn();
    void everyAccountControlHasAnAccessibleName();

private:
    void launch();
    bool signIn(const QString& password = QStringLiteral("xingsuo123"));
    MainShell* shell() const;
    LoginPage* loginPage() const;
    ProfileMenu* openMenu();
    template <typename T> T* dialog() const { return m_fx->app->window()->findChild<T*>(); }
    QString captchaAnswer(const std::optional<QString>& id) const;

    std::unique_ptr<test::UiFixture> m_fx;
    RecordingListeners m_listeners;
};

void TestAccountScreens::init() {
    m_listeners = RecordingListeners();
    g_clientLog.clear();
    m_fx = std::make_unique<test::UiFixture>();
    QString error;
    QVERIFY2(m_fx->start(&error), qPrintable(error));
    launch();
}

void TestAccountScreens::cleanup() {
    ToastHelper::dismiss();
    m_fx.reset();
}

void TestAccountScreens::launch() {
    m_fx->launch();
    m_fx->auth->setListeners(&m_listeners);
    QVERIFY(QTest::qWaitForWindowExposed(m_fx->app->window()));
    m_fx->app->window()->resize(1100, 760);
}

bool TestAccountScreens::signIn(const QString& password) {
    LoginPage* login = loginPage();
    if (!login)
        return false;
    login->usernameField()->setText(QStringLiteral("demo2026"));
    login->passwordField()->setText(password);
    login->submit();
    const bool settled = QTest::qWaitFor(
        [this] { return shell() != nullptr || m_fx->auth->state().errorMessage.has_value(); }, 10000);
    return settled && shell() != nullptr;
}

MainShell* TestAccountScreens::shell() const {
    return qobject_cast<MainShell*>(m_fx->app->context().navigator->currentPage());
}

LoginPage* TestAccountScreens::loginPage() const {
    return qobject_cast<LoginPage*>(m_fx->app->context().navigator->currentPage());
}

ProfileMenu* TestAccountScreens::openMenu() {
    shell()->topBar()->profileButton()->click();
    // A menu of a replaced page may still wait for its deletion.
    for (ProfileMenu* menu : m_fx->app->window()->findChildren<ProfileMenu*>())
        if (menu->isOpen())
            return menu;
    return nullptr;
}

QString TestAccountScreens::captchaAnswer(const std::optional<QString>& id) const {
    return id ? m_fx->server.server.captchaAnswer(*id) : QString();
}

void TestAccountScreens::wrongCaptchaRefreshesThePictureAndShowsTheServerMessage() {
    QVERIFY(signIn());
    ProfileMenu* menu = openMenu();
    QVERIFY(menu);
    menu->button(QStringLiteral("我的手机号"))->click();
    QVERIFY(!menu->isOpen());
    auto* codeDialog = dialog<VerificationCodeDialog>();
    QVERIFY(codeDialog);
    QTRY_VERIFY_WITH_TIMEOUT(codeDialog->captchaField()->hasPicture(), 10000);
    const std::optional<QString> firstId = codeDialog->flow().captchaId();
    const QByteArray firstPicture = codeDialog->captchaField()->pictureBytes();

    // Tapping the picture asks for a new one.
    codeDialog->captchaField()->pictureButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        codeDialog->flow().captchaId() != firstId && codeDialog->captchaField()->hasPicture(), 10000);

    // An invalid number is refused before any request.
    codeDialog->targetField()->setText(QStringLiteral("12912345678"));
    codeDialog->captchaField()->field()->setText(QStringLiteral("@@@@"));
    codeDialog->primaryButton()->click();
    QCOMPARE(codeDialog->targetField()->errorText(), QStringLiteral("请输入正确的手机号"));

    const std::optional<QString> secondId = codeDialog->flow().captchaId();
    const QByteArray secondPicture = codeDialog->captchaField()->pictureBytes();
    QVERIFY(secondPicture != firstPicture);
    codeDialog->targetField()->setText(QStringLiteral("13912345678"));
    codeDialog->primaryButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(codeDialog->captchaField()->field()->errorText(),
                              QStringLiteral("图形验证码错误或已失效"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        codeDialog->flow().captchaId() != secondId && codeDialog->captchaField()->hasPicture(), 10000);
    QVERIFY(codeDialog->captchaField()->pictureBytes() != secondPicture);
    QCOMPARE(codeDialog->captchaField()->text(), QString());
    QCOMPARE(codeDialog->flow().step(), VerificationCodeFlow::Step::inputTarget);

    // With the right characters the code goes out; "修改" goes back and stops the countdown at once.
    codeDialog->captchaField()->field()->setText(captchaAnswer(codeDialog->flow().captchaId()));
    codeDialog->primaryButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(codeDialog->flow().step(), VerificationCodeFlow::Step::inputCode, 10000);
    QCOMPARE(ToastHelper::currentText(), QStringLiteral("验证码已发送至您的手机"));
    QVERIFY(codeDialog->flow().codeState().countdownSeconds() > 0);
    codeDialog->codeField()->setText(QStringLiteral("123"));
    codeDialog->changeButton()->click();
    QCOMPARE(codeDialog->flow().step(), VerificationCodeFlow::Step::inputTarget);
    QCOMPARE(codeDialog->flow().codeState().countdownSeconds(), 0);
    QCOMPARE(codeDialog->codeField()->text(), QString());
    QCOMPARE(codeDialog->targetField()->text(), QStringLiteral("13912345678"));
}

void TestAccountScreens::resendStaysDisabledForTheCountdown() {
    QVERIFY(signIn());
    openMenu()->button(QStringLiteral("我的邮箱"))->click();
    // demo2026 has an address: the e-mail item starts with the unbind step of a change.
    auto* unbind = dialog<UnbindEmailDialog>();
    QVERIFY(unbind);
    unbind->passwordField()->setText(QStringLiteral("xingsuo123"));
    unbind->confirmButton()->click();
    const auto codeDialog = [this] { return dialog<VerificationCodeDialog>(); };
    QTRY_VERIFY_WITH_TIMEOUT(codeDialog() != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(codeDialog()->flow().captchaId().has_value(), 10000);
    VerificationCodeDialog* d = codeDialog();
    // Every text the resend button shows, with whether it could be pressed then.
    QStringList resendTexts;
    connect(&d->flow(), &VerificationCodeFlow::changed, d, [&] {
        const QString shown =
            d->resendButton()->text() + (d->resendButton()->isEnabled() ? "" : " (disabled)");
        if (d->flow().step() == VerificationCodeFlow::Step::inputCode && !resendTexts.contains(shown))
            resendTexts << shown;
    });
    d->targetField()->setText(QStringLiteral("new.owner@example.com"));
    d->captchaField()->field()->setText(captchaAnswer(d->flow().captchaId()));
    d->primaryButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(d->flow().step(), VerificationCodeFlow::Step::inputCode, 10000);
    QCOMPARE(ToastHelper::currentText(), QStringLiteral("验证码已发送至您的邮箱，如未收到，请检查垃圾邮件"));
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("SentTarget"))->text(),
             QStringLiteral("ne***@example.com"));
    QTRY_VERIFY(d->resendButton()->isEnabled());
    QCOMPARE(d->resendButton()->text(), QStringLiteral("重新获取"));
    QCOMPARE(resendTexts,
             (QStringList{QStringLiteral("3秒后重发 (disabled)"), QStringLiteral("2秒后重发 (disabled)"),
                          QStringLiteral("1秒后重发 (disabled)"), QStringLiteral("重新获取")}));

    // A wrong code keeps the dialog on the code step with an error toast; the right one binds.
    d->codeField()->setText(QStringLiteral("12345"));
    d->primaryButton()->click();
    QCOMPARE(d->codeField()->errorText(), QStringLiteral("验证码长度不正确"));
    d->codeField()->setText(QStringLiteral("000000"));
    d->primaryButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(ToastHelper::currentText(), QStringLiteral("验证码错误或已过期"), 10000);
    QCOMPARE(d->flow().step(), VerificationCodeFlow::Step::inputCode);
    QPointer<VerificationCodeDialog> guard(d);
    d->codeField()->setText(m_fx->server.server.lastCode(QStringLiteral("new.owner@example.com")));
    d->primaryButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->auth->state().user->email.value_or(QString()),
                              QStringLiteral("new.owner@example.com"), 10000);
}

void TestAccountScreens::passwordResetLetsTheNewPasswordSignIn() {
    qInstallMessageHandler(recordClientLog);
    QVERIFY(loginPage());
    buttonNamed(loginPage(), QStringLiteral("忘记密码？"))->click();
    QPointer<ForgotPasswordDialog> reset = dialog<ForgotPasswordDialog>();
    QVERIFY(reset);
    QCOMPARE(reset->titleLabel()->text(), QStringLiteral("找回密码"));
    reset->methodButton(ResetMethod::email)->click();
    QCOMPARE(reset->titleLabel()->text(), QStringLiteral("邮箱找回"));
    reset->emailField()->setText(QStringLiteral("demo2026@example"));
    reset->primaryButton()->click();
    QCOMPARE(reset->emailField()->errorText(), QStringLiteral("请输入正确的邮箱地址"));
    reset->emailField()->setText(QStringLiteral(" demo2026@example.com "));
    reset->primaryButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(reset->flow().step(), PasswordResetFlow::Step::inputCode, 10000);
    QCOMPARE(reset->titleLabel()->text(), QStringLiteral("验证身份"));
    QCOMPARE(reset->findChild<QLabel*>(QStringLiteral("ResetSentTo"))->text(),
             QStringLiteral("验证码已发送至 demo2026@example.com"));
    QVERIFY(!reset->resendButton()->isEnabled());

    const QString code = m_fx->server.server.lastCode(QStringLiteral("demo2026@example.com"));
    QCOMPARE(code.size(), 6);
    reset->codeField()->setText(code);
    reset->primaryButton()->click();
    QCOMPARE(reset->flow().step(), PasswordResetFlow::Step::inputPassword);
    const QString newPassword = QStringLiteral("qingfeng2027");
    reset->passwordField()->setText(newPassword);
    reset->confirmField()->setText(newPassword + QLatin1Char(' '));
    reset->primaryButton()->click();
    QCOMPARE(reset->confirmField()->errorText(), QStringLiteral("两次输入的密码不一致"));
    reset->confirmField()->setText(newPassword);
    reset->primaryButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(reset.isNull(), 10000);
    QCOMPARE(ToastHelper::currentText(), QStringLiteral("密码重置成功，请使用新密码登录"));

    QVERIFY(!signIn());
    QVERIFY(loginPage());
    QVERIFY(signIn(newPassword));
    qInstallMessageHandler(nullptr);
    for (const QString& line : std::as_const(g_clientLog)) {
        QVERIFY2(!line.contains(code), qPrintable(line));
        QVERIFY2(!line.contains(newPassword) && !line.contains(md5Hash(newPassword)), qPrintable(line));
    }
}

void TestAccountScreens::bindingAPhoneAndUnbindingTheEmailUpdateTheProfilePage() {
    QVERIFY(signIn());
    // The name in the menu leads to the profile page.
    buttonNamed(openMenu()->panel(), QStringLiteral("demo2026"))->click();
    QCOMPARE(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/profile"));
    auto* page = qobject_cast<ProfilePage*>(shell()->page());
    QVERIFY(page);
    QCOMPARE(page->phoneValue()->text(), QStringLiteral("未绑定"));
    QCOMPARE(page->emailValue()->text(), QStringLiteral("dem***@example.com"));

    page->button(QStringLiteral("绑定手机号"))->click();
    VerificationCodeDialog* d = dialog<VerificationCodeDialog>();
    QVERIFY(d);
    QTRY_VERIFY_WITH_TIMEOUT(d->flow().captchaId().has_value(), 10000);
    d->targetField()->setText(QStringLiteral("13712345678"));
    d->captchaField()->field()->setText(captchaAnswer(d->flow().captchaId()));
    d->primaryButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(d->flow().step(), VerificationCodeFlow::Step::inputCode, 10000);
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("SentTarget"))->text(), QStringLiteral("137****5678"));
    QPointer<VerificationCodeDialog> guard(d);
    const QString code = m_fx->server.server.lastCode(QStringLiteral("+8613712345678"));
    QCOMPARE(code.size(), 6);
    d->codeField()->setText(code);
    d->primaryButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(page->phoneValue()->text(), QStringLiteral("137****5678"), 30000);
    QVERIFY(!page->button(QStringLiteral("绑定手机号"))->isVisible());

    page->button(QStringLiteral("解绑邮箱"))->click();
    auto* unbind = dialog<UnbindEmailDialog>();
    QVERIFY(unbind);
    unbind->confirmButton()->click();
    QCOMPARE(unbind->passwordField()->errorText(), QStringLiteral("请输入密码"));
    unbind->passwordField()->setText(QStringLiteral("wrong-pass"));
    unbind->confirmButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!unbind->passwordField()->errorText().isEmpty() &&
                                 unbind->passwordField()->errorText() != QStringLiteral("请输入密码"),
                             10000);
    // Surrounding spaces are not part of the password here.
    unbind->passwordField()->setText(QStringLiteral("  xingsuo123 "));
    unbind->confirmButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(page->emailValue()->text(), QStringLiteral("未绑定"), 10000);
    QVERIFY(page->button(QStringLiteral("绑定邮箱"))->isVisible());
}

void TestAccountScreens::signOutFromTheMenuAsksFirstAndClearsTheSession() {
    QVERIFY(signIn());
    const QString route = m_fx->app->context().navigator->currentRoute();
    ProfileMenu* menu = openMenu();
    menu->button(QStringLiteral("退出登录"))->click();
    QVERIFY(!menu->isOpen());
    QTRY_VERIFY(dialog<LogoutConfirmDialog>() != nullptr);
    auto* confirm = dialog<LogoutConfirmDialog>();
    QVERIFY(confirm->findChild<QLabel*>() != nullptr);
    bool asked = false;
    for (QLabel* label : confirm->findChildren<QLabel*>())
        asked = asked || label->text() == QStringLiteral("确定要退出登录吗？");
    QVERIFY(asked);
    buttonNamed(confirm, QStringLiteral("取消"))->click();
    QTRY_VERIFY(dialog<LogoutConfirmDialog>() == nullptr);
    QVERIFY(m_fx->auth->state().isAuthenticated());
    QCOMPARE(m_fx->app->context().navigator->currentRoute(), route);

    openMenu()->button(QStringLiteral("退出登录"))->click();
    QTRY_VERIFY(dialog<LogoutConfirmDialog>() != nullptr);
    buttonNamed(dialog<LogoutConfirmDialog>(), QStringLiteral("确定"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/"), 10000);
    QVERIFY(loginPage());
    QCOMPARE(m_fx->app->context().navigator->depth(), 1);
    QCOMPARE(m_fx->app->context().windowState->mode(), QStringLiteral("login"));
    QVERIFY(!m_fx->auth->state().isAuthenticated());
    QVERIFY(!m_fx->auth->state().user);
    QVERIFY(!QCoro::waitFor(m_fx->server.tokens.hasValidToken()));
    const auto profile = QCoro::waitFor(m_fx->server.storage.read(QStringLiteral("user_profile")));
    QVERIFY(profile.isSuccess() && !profile.value());
    QCOMPARE(m_listeners.resets, 1);
    QCOMPARE(m_listeners.stops, 1);
    QCOMPARE(m_listeners.users.last(), std::nullopt);
}

void TestAccountScreens::menuRefreshesTheUserRecordAtMostEveryThirtySeconds() {
    QVERIFY(signIn());
    const QString me = QStringLiteral("/api/v1/auth/me");
    // Sign-in fetches the record once; wait for it before counting.
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->server.server.requestCount(QStringLiteral("GET"), me), 1, 10000);
    m_fx->server.server.resetRequestCounts();
    ProfileMenu* menu = openMenu();
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->server.server.requestCount(QStringLiteral("GET"), me), 1, 10000);
    menu->close();
    m_fx->clock.advanceMs(29'000);
    QVERIFY(openMenu());
    menu->close();
    m_fx->clock.advanceMs(1'000);
    QVERIFY(openMenu());
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->server.server.requestCount(QStringLiteral("GET"), me), 2, 10000);
    // A request issued after the third opening arrives after anything the second one might have sent.
    QVERIFY(QCoro::waitFor(m_fx->captchaApi->getCaptcha()).isSuccess());
    QCOMPARE(m_fx->server.server.requestCount(QStringLiteral("GET"), me), 2);
}

void TestAccountScreens::menuShowsTheAccountAndLeadsOn() {
    QVERIFY(signIn());
    ProfileMenu* menu = openMenu();
    QVERIFY(menu);
    QCOMPARE(menu->panel()->width(), ProfileMenu::kPanelWidth);
    // The panel's top-right corner sits 8 pixels below the trigger's bottom-right corner.
    QToolButton* trigger = shell()->topBar()->profileButton();
    const QPoint corner =
        trigger->mapTo(m_fx->app->window(), QPoint(trigger->width(), trigger->height() + 8));
    QCOMPARE(menu->panel()->geometry().topRight() + QPoint(1, 0), corner);
    QCOMPARE(menu->findChild<QLabel*>(QStringLiteral("MembershipState"))->text(), QStringLiteral("未开通"));
    const QString userId = m_fx->auth->state().user->id;
    buttonNamed(menu->panel(), QStringLiteral("ID: ") + userId)->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), userId);
    QCOMPARE(ToastHelper::currentText(), QStringLiteral("用户ID已复制"));
    QCOMPARE(menu->button(QStringLiteral("我的手机号"))->accessibleDescription(), QStringLiteral("绑定"));
    QCOMPARE(menu->button(QStringLiteral("我的邮箱"))->accessibleDescription(),
             QStringLiteral("dem***@example.com"));

    // A tap outside the panel closes it; one inside does not.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->panel()->geometry().center());
    QVERIFY(menu->isOpen());
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(10, menu->height() - 10));
    QVERIFY(!menu->isOpen());

    openMenu()->button(QStringLiteral("立即开通"))->click();
    QCOMPARE(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/membership"));
    openMenu()->button(QStringLiteral("购买记录"))->click();
    QVERIFY(!menu->isOpen());
}

void TestAccountScreens::everyAccountControlHasAnAccessibleName() {
    const auto check = [](QWidget* root) {
        for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(root))
                QVERIFY2(!button->accessibleName().isEmpty(),
                         qPrintable(button->objectName() + button->text()));
        for (QLineEdit* edit : root->findChildren<QLineEdit*>())
            QVERIFY2(!edit->accessibleName().isEmpty(), qPrintable(edit->placeholderText()));
    };
    buttonNamed(loginPage(), QStringLiteral("忘记密码？"))->click();
    auto* reset = dialog<ForgotPasswordDialog>();
    check(reset);
    reset->methodButton(ResetMethod::phone)->click();
    check(reset);
    buttonNamed(reset, QStringLiteral("返回登录"))->click();
    QTRY_VERIFY(dialog<ForgotPasswordDialog>() == nullptr);

    QVERIFY(signIn());
    ProfileMenu* menu = openMenu();
    check(menu->panel());
    menu->button(QStringLiteral("我的手机号"))->click();
    check(dialog<VerificationCodeDialog>());
    buttonNamed(dialog<VerificationCodeDialog>(), QStringLiteral("取消"))->click();
    QTRY_VERIFY(dialog<VerificationCodeDialog>() == nullptr);
    m_fx->app->context().navigator->replace(QStringLiteral("/profile"));
    check(shell()->page());
}

QTEST_MAIN(TestAccountScreens)
#include "tst_account_screens.moc"
