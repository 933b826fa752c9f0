/*
 * Drives the account screens through real widgets against the in-process server: captchas, sending
 * and resending codes, binding, password reset, the profile menu and signing out. A test acts by
 * clicking or filling fields, waits with a time limit for what the server's answer changes, and
 * checks at once what the client decides alone. Captcha answers and sent codes are read straight
 * from the server object, so the tests can complete steps meant for a person. Before each test a
 * new fixture is built and launched, and afterwards it is torn down. Tests that need an account go
 * through `signIn()` first, because the menu and the profile page exist only inside the shell.
 */
#include "UiFixture.h"

#include "accounts/Bind.h"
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
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace tarnwick;

namespace {

// What the client writes to its own log while a test runs.
QStringList g_clientLog;

// Qt takes a plain function as message handler, which is why the lines go to a global. While it is
// installed it replaces the default output, so messages of other categories are dropped. The
// category may be null and is checked before the comparison.
void recordClientLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category && QByteArray(context.category) == "tarnwick")
        g_clientLog << message;
}

// Keeps what the session reports, so that a test can check both that a callback ran and how often.
// `users` holds the whole sequence of reported names, with an empty optional standing for nobody
// signed in.
class RecordingListeners : public SessionListeners {
public:
    void setCurrentUser(const std::optional<QString>& userName) override { users << userName; }
    void resetUserLists() override { ++resets; }
    void stopRunningScript() override { ++stops; }

    QList<std::optional<QString>> users;
    int resets = 0;
    int stops = 0;
};

// Passes every account call to the real repository but answers sends of reset codes itself, as a
// server past its resend interval would, keeping what each send carried.
class SendAnsweringRepository final : public AuthRepository {
public:
    // Only a reference is kept, so the real repository has to outlive this object.
    explicit SendAnsweringRepository(AuthRepository& real)
        : m_real(real) {}

    // The forwarding methods are not coroutines themselves: they hand back the real repository's
    // task, so its result and timing reach the caller unchanged.
    QCoro::Task<Result<UserModel>> login(QString username, QString password, QString deviceId,
                                         QString deviceName, QString deviceType) override {
        return m_real.login(username, password, deviceId, deviceName, deviceType);
    }
    QCoro::Task<Result<UserModel>> registerUser(QString username, QString password) override {
        return m_real.registerUser(username, password);
    }
    QCoro::Task<VoidResult> logout() override { return m_real.logout(); }
    QCoro::Task<Result<UserModel>> fetchCurrentUser() override { return m_real.fetchCurrentUser(); }
    QCoro::Task<Result<std::optional<UserModel>>> getStoredUser() override { return m_real.getStoredUser(); }
    QCoro::Task<VoidResult> clearUser() override { return m_real.clearUser(); }
    QCoro::Task<VoidResult> saveCredentials(Credentials credentials) override {
        return m_real.saveCredentials(credentials);
    }
    QCoro::Task<std::optional<Credentials>> getSavedCredentials() override {
        return m_real.getSavedCredentials();
    }
    QCoro::Task<VoidResult> clearAutoLogin() override { return m_real.clearAutoLogin(); }
    // Finishes with success without contacting the server, so the resend interval there never
    // comes into play. The unnamed third argument is not recorded.
    QCoro::Task<VoidResult> sendResetCode(QString captchaCode, QString captchaId, QString,
                                          QString phone) override {
        // The order is target, identifier, text, the same as in the bind sender of the countdown
        // test, so one comparison there fits both dialogs.
        sends << QStringList{phone, captchaId, captchaCode};
        co_return VoidResult{};
    }
    QCoro::Task<VoidResult> resetPassword(QString code, QString email, QString newPassword,
                                          QString phone) override {
        return m_real.resetPassword(code, email, newPassword, phone);
    }

    // (target, captcha identifier, captcha text) of every send.
    QList<QStringList> sends;

private:
    AuthRepository& m_real;
};

// The code step of either code dialog, as a test drives it.
struct CodeStep {
    // Becomes null when the dialog is deleted. The functions below capture the plain dialog
    // pointer, so they may be called only while this is set.
    QPointer<OverlayDialog> dialog;
    // Empty in a default-constructed step, and calling an empty std::function throws. Callers
    // therefore test `dialog` first, as in `step.dialog && step.shown()`.
    std::function<bool()> shown;
    std::function<std::optional<QString>()> captchaId;
    std::function<int()> countdown;
    QPushButton* resend = nullptr;
    CaptchaInputField* captcha = nullptr;
};

// The functions read the flow anew at each call, so one CodeStep follows the dialog through later
// captchas and countdowns instead of freezing the values of this moment.
CodeStep codeStepOf(VerificationCodeDialog* d) {
    return {d,
            [d] { return d->flow().step() == VerificationCodeFlow::Step::inputCode; },
            [d] { return d->flow().captchaId(); },
            [d] { return d->flow().codeState().countdownSeconds(); },
            d->resendButton(),
            d->resendCaptchaField()};
}

CodeStep codeStepOf(ForgotPasswordDialog* d) {
    return {d,
            [d] { return d->flow().step() == PasswordResetFlow::Step::inputCode; },
            [d]() -> std::optional<QString> {
                // This flow marks a missing captcha with an empty string, while the other dialog's
                // flow uses an empty optional. Turning one into the other lets the shared tests
                // simply check whether there is an identifier.
                return d->flow().captchaId().isEmpty() ? std::nullopt
                                                       : std::optional<QString>(d->flow().captchaId());
            },
            [d] { return d->flow().codeState().countdownSeconds(); },
            d->resendButton(),
            d->resendCaptchaField()};
}

// Finds a button by accessible name or by text and skips hidden ones, so a control on a step that
// is not showing is not picked. Visibility is judged relative to `root`, whether or not `root`
// itself is on screen. The result is null when nothing matches.
QPushButton* buttonNamed(QWidget* root, const QString& name) {
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if ((button->accessibleName() == name || button->text() == name) && button->isVisibleTo(root))
            return button;
    return nullptr;
}

} // namespace

// Qt Test runs the private slots as tests, with `init()` and `cleanup()` around each one and
// around each data row, so no test builds on the session or server state of another. The ordinary
// private methods are helpers and are not run on their own.
class TestAccountScreens : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void wrongCaptchaRefreshesThePictureAndShowsTheServerMessage();
    void resendStaysDisabledForTheCountdown();
    void resendFromTheCodeStepTakesAFreshCaptcha_data();
    void resendFromTheCodeStepTakesAFreshCaptcha();
    void aResendThatGoesOutRestartsTheCountdownOnTheCodeStep_data();
    void aResendThatGoesOutRestartsTheCountdownOnTheCodeStep();
    void aFailedEmailResendShowsOnTheCodeStep();
    void aNumberThatCannotBeMaskedShowsItsLastDigitsAndCanBeChanged();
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
    // Searches the window's whole tree of children. A closed dialog is still found until it is
    // really deleted, which is why tests wait for null here after closing one.
    template <typename T> T* dialog() const { return m_fx->app->window()->findChild<T*>(); }
    QString captchaAnswer(const std::optional<QString>& id) const;
    // Opens the code dialog a test row names and sends the first code from its first step.
    CodeStep sendFirstCode(const QString& dialogName, AuthRepository* resetRepository = nullptr,
                           VerificationCodeFlow::SendCode bindSender = {});

    // Rebuilt by `init()`, and once more by the test that needs its own seed. Pointers to pages
    // and dialogs taken from it are valid only until then.
    std::unique_ptr<test::UiFixture> m_fx;
    // The session holds a pointer to this object, so it has to stay in place while the fixture
    // lives; `cleanup()` destroys the fixture long before the members go.
    RecordingListeners m_listeners;
};

// The recorders are emptied before the launch, so the counts a test compares, such as exactly one
// reset after signing out, start from zero.
void TestAccountScreens::init() {
    m_listeners = RecordingListeners();
    g_clientLog.clear();
    m_fx = std::make_unique<test::UiFixture>();
    QString error;
    QVERIFY2(m_fx->start(&error), qPrintable(error));
    launch();
}

// The toast is reached through static calls and not through the fixture. It is dismissed first,
// while the window still exists, and so its text cannot satisfy a check in the next test.
void TestAccountScreens::cleanup() {
    ToastHelper::dismiss();
    m_fx.reset();
}

// The fixture creates a new session holder at each launch, so the listeners must be set again each
// time. The fixed window size gives the layout the same room in each run.
void TestAccountScreens::launch() {
    m_fx->launch();
    m_fx->auth->setListeners(&m_listeners);
    QVERIFY(QTest::qWaitForWindowExposed(m_fx->app->window()));
    m_fx->app->window()->resize(1100, 760);
}

// Signs in as demo2026 through the login page and reports whether the shell appeared. It returns
// false when another page is showing, when the session reports an error, or after ten seconds.
// Waiting for the error as well lets an expected refusal end early instead of using up the whole
// limit.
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

// Null while a page of another type is current, which makes this the sign that signing in has led
// somewhere. Calls that go on to the top bar need a signed-in session.
MainShell* TestAccountScreens::shell() const {
    return qobject_cast<MainShell*>(m_fx->app->context().navigator->currentPage());
}

LoginPage* TestAccountScreens::loginPage() const {
    return qobject_cast<LoginPage*>(m_fx->app->context().navigator->currentPage());
}

// Clicks the profile button and returns the menu that is open afterwards, or null. The pointer
// should be fetched again after a page change, since the old page's menu goes away with it.
ProfileMenu* TestAccountScreens::openMenu() {
    QTest::mouseClick(shell()->topBar()->profileButton(), Qt::LeftButton);
    // A menu of a replaced page may still wait for its deletion.
    for (ProfileMenu* menu : m_fx->app->window()->findChildren<ProfileMenu*>())
        if (menu->isOpen())
            return menu;
    return nullptr;
}

// Asks the server for the characters behind a captcha. The answer is empty without an identifier,
// and also once the server has used the captcha up, which the resend test relies on.
QString TestAccountScreens::captchaAnswer(const std::optional<QString>& id) const {
    return id ? m_fx->server.server.captchaAnswer(*id) : QString();
}

// Follows one dialog through a renewed picture, a number refused locally, a captcha refused by the
// server, a successful send and the way back to the first step.
void TestAccountScreens::wrongCaptchaRefreshesThePictureAndShowsTheServerMessage() {
    QVERIFY(signIn());
    ProfileMenu* menu = openMenu();
    QVERIFY(menu);
    // The seeded account has no phone, so this item opens the code dialog directly, with no step
    // for an old number before it.
    QTest::mouseClick(menu->button(QStringLiteral("我的手机号")), Qt::LeftButton);
    QVERIFY(!menu->isOpen());
    auto* codeDialog = dialog<VerificationCodeDialog>();
    QVERIFY(codeDialog);
    QTRY_VERIFY_WITH_TIMEOUT(codeDialog->captchaField()->hasPicture(), 10000);
    const std::optional<QString> firstId = codeDialog->flow().captchaId();
    const QByteArray firstPicture = codeDialog->captchaField()->pictureBytes();

    // Tapping the picture asks for a new one.
    QTest::mouseClick(codeDialog->captchaField()->pictureButton(), Qt::LeftButton);
    // A new identifier alone is not enough: the picture must be there too before its bytes are
    // read and compared below.
    QTRY_VERIFY_WITH_TIMEOUT(
        codeDialog->flow().captchaId() != firstId && codeDialog->captchaField()->hasPicture(), 10000);

    // An invalid number is refused before any request.
    codeDialog->targetField()->setText(QStringLiteral("12912345678"));
    // These characters stay in the field for two presses. The first press fails on the number, the
    // second, with a valid number, carries them to the server, which refuses them.
    codeDialog->captchaField()->field()->setText(QStringLiteral("@@@@"));
    QTest::mouseClick(codeDialog->primaryButton(), Qt::LeftButton);
    // Checked without waiting, since the refusal comes from the client. 12912345678 fails and
    // 13912345678 passes, although they differ only in the second digit.
    QCOMPARE(codeDialog->targetField()->errorText(), QStringLiteral("请输入正确的手机号"));

    // The refused number used up no captcha, so this is still the one from the tap, and it is the
    // one the server is about to reject.
    const std::optional<QString> secondId = codeDialog->flow().captchaId();
    const QByteArray secondPicture = codeDialog->captchaField()->pictureBytes();
    QVERIFY(secondPicture != firstPicture);
    codeDialog->targetField()->setText(QStringLiteral("13912345678"));
    QTest::mouseClick(codeDialog->primaryButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(codeDialog->captchaField()->field()->errorText(),
                              QStringLiteral("图形验证码错误或已失效"), 10000);
    // The message can arrive before the new picture does, so the renewal gets a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(
        codeDialog->flow().captchaId() != secondId && codeDialog->captchaField()->hasPicture(), 10000);
    // Three things must hold after the refusal: a different picture, an emptied captcha field, and
    // a dialog that has not moved on.
    QVERIFY(codeDialog->captchaField()->pictureBytes() != secondPicture);
    QCOMPARE(codeDialog->captchaField()->text(), QString());
    QCOMPARE(codeDialog->flow().step(), VerificationCodeFlow::Step::inputTarget);

    // With the right characters the code goes out; "修改" goes back and stops the countdown at once.
    codeDialog->captchaField()->field()->setText(captchaAnswer(codeDialog->flow().captchaId()));
    QTest::mouseClick(codeDialog->primaryButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(codeDialog->flow().step(), VerificationCodeFlow::Step::inputCode, 10000);
    QCOMPARE(ToastHelper::currentText(), QStringLiteral("验证码已发送至您的手机"));
    QVERIFY(codeDialog->flow().codeState().countdownSeconds() > 0);
    // An unfinished code is typed only to show that going back clears it, while the phone number
    // below survives for correction.
    codeDialog->codeField()->setText(QStringLiteral("123"));
    QTest::mouseClick(codeDialog->changeButton(), Qt::LeftButton);
    QCOMPARE(codeDialog->flow().step(), VerificationCodeFlow::Step::inputTarget);
    QCOMPARE(codeDialog->flow().codeState().countdownSeconds(), 0);
    QCOMPARE(codeDialog->codeField()->text(), QString());
    QCOMPARE(codeDialog->targetField()->text(), QStringLiteral("13912345678"));
}

// Changes the e-mail address from start to finish. The first half watches the resend button
// through its countdown, the second half enters codes that are too short, wrong and right.
void TestAccountScreens::resendStaysDisabledForTheCountdown() {
    QVERIFY(signIn());
    QTest::mouseClick(openMenu()->button(QStringLiteral("我的邮箱")), Qt::LeftButton);
    // demo2026 has an address: the e-mail item starts with the unbind step of a change.
    auto* unbind = dialog<UnbindEmailDialog>();
    QVERIFY(unbind);
    unbind->passwordField()->setText(QStringLiteral("xingsuo123"));
    QTest::mouseClick(unbind->confirmButton(), Qt::LeftButton);
    // Looked up anew at each call, because the code dialog appears only after the server has
    // accepted the password in the unbind dialog.
    const auto codeDialog = [this] { return dialog<VerificationCodeDialog>(); };
    QTRY_VERIFY_WITH_TIMEOUT(codeDialog() != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(codeDialog()->flow().captchaId().has_value(), 10000);
    VerificationCodeDialog* d = codeDialog();
    // Every text the resend button shows, with whether it could be pressed then.
    QStringList resendTexts;
    // The button is sampled on each change of the flow instead of being polled, so a short-lived
    // text is not missed. Using the dialog as context ends the connection when the dialog is
    // deleted.
    connect(&d->flow(), &VerificationCodeFlow::changed, d, [&] {
        const QString shown =
            d->resendButton()->text() + (d->resendButton()->isEnabled() ? "" : " (disabled)");
        // Several changes can leave the button as it was, so a text is stored once. Only the code
        // step counts, since the button means nothing before a code was sent.
        if (d->flow().step() == VerificationCodeFlow::Step::inputCode && !resendTexts.contains(shown))
            resendTexts << shown;
    });
    d->targetField()->setText(QStringLiteral("new.owner@example.com"));
    d->captchaField()->field()->setText(captchaAnswer(d->flow().captchaId()));
    QTest::mouseClick(d->primaryButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(d->flow().step(), VerificationCodeFlow::Step::inputCode, 10000);
    QCOMPARE(ToastHelper::currentText(), QStringLiteral("验证码已发送至您的邮箱，如未收到，请检查垃圾邮件"));
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("SentTarget"))->text(),
             QStringLiteral("ne***@example.com"));
    // The fixture counts down from 3 in steps of 60 ms, so this takes a fraction of a second. By
    // then the list holds 3, 2 and 1 as disabled texts and then the enabled one, in that order.
    QTRY_VERIFY(d->resendButton()->isEnabled());
    QCOMPARE(d->resendButton()->text(), QStringLiteral("重新获取"));
    QCOMPARE(resendTexts,
             (QStringList{QStringLiteral("3秒后重发 (disabled)"), QStringLiteral("2秒后重发 (disabled)"),
                          QStringLiteral("1秒后重发 (disabled)"), QStringLiteral("重新获取")}));

    // A wrong code keeps the dialog on the code step with an error toast; the right one binds.
    d->codeField()->setText(QStringLiteral("12345"));
    // Five digits are refused by the client on length, at once and under the field. 000000 has the
    // right length, so it goes to the server, whose refusal arrives later as a toast.
    QTest::mouseClick(d->primaryButton(), Qt::LeftButton);
    QCOMPARE(d->codeField()->errorText(), QStringLiteral("验证码长度不正确"));
    d->codeField()->setText(QStringLiteral("000000"));
    QTest::mouseClick(d->primaryButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ToastHelper::currentText(), QStringLiteral("验证码错误或已过期"), 10000);
    QCOMPARE(d->flow().step(), VerificationCodeFlow::Step::inputCode);
    // The dialog deletes itself once the code is accepted. The guard turns null then, and `d` must
    // not be used after that point.
    QPointer<VerificationCodeDialog> guard(d);
    d->codeField()->setText(m_fx->server.server.lastCode(QStringLiteral("new.owner@example.com")));
    QTest::mouseClick(d->primaryButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 10000);
    // The dialog can be gone before the session has the new record, so the address is waited for
    // separately.
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->auth->state().user->email.value_or(QString()),
                              QStringLiteral("new.owner@example.com"), 10000);
}

// An empty CodeStep comes back when signing in fails or no captcha arrives. `resetRepository`
// matters only for "reset" and `bindSender` only for other names, so a caller may pass both.
// Without them the dialog is reached as a user would, from the login page or, after signing in,
// from the menu.
CodeStep TestAccountScreens::sendFirstCode(const QString& dialogName, AuthRepository* resetRepository,
                                           VerificationCodeFlow::SendCode bindSender) {
    CodeStep step;
    if (dialogName == QLatin1String("reset")) {
        ForgotPasswordDialog* reset = nullptr;
        if (resetRepository) {
            // Opened directly, because the dialog behind the login page's button works on the
            // fixture's own repository. The captchas still come from the real service.
            reset = ForgotPasswordDialog::showForgotPasswordDialog(
                m_fx->app->window(), *resetRepository, *m_fx->captchaApi, m_fx->verificationTimings);
        } else {
            QTest::mouseClick(buttonNamed(loginPage(), QStringLiteral("忘记密码？")), Qt::LeftButton);
            reset = dialog<ForgotPasswordDialog>();
        }
        QTest::mouseClick(reset->methodButton(ResetMethod::phone), Qt::LeftButton);
        // The captcha is requested when the phone method is chosen, so there is nothing to answer
        // until its identifier arrives.
        if (!QTest::qWaitFor([reset] { return !reset->flow().captchaId().isEmpty(); }, 10000))
            return step;
        reset->phoneField()->setText(QStringLiteral("13800138001"));
        reset->captchaField()->field()->setText(captchaAnswer(reset->flow().captchaId()));
        QTest::mouseClick(reset->primaryButton(), Qt::LeftButton);
        step = codeStepOf(reset);
    } else {
        VerificationCodeDialog* bind = nullptr;
        if (bindSender) {
            // The dialog takes this object by reference, so it has to exist first and starts
            // without a parent. It is handed to the dialog afterwards and is deleted together with
            // it.
            auto* state = new Bind(*m_fx->captchaApi, *m_fx->userApi);
            bind = new VerificationCodeDialog(
                m_fx->app->window(), VerificationType::phone, QStringLiteral("绑定手机号"), QString(), *state,
                bindSender, [](QString, QString) -> QCoro::Task<VoidResult> { co_return VoidResult{}; },
                m_fx->verificationTimings);
            // With a sender given there is no sign-in at all: the dialog opens over the login
            // page, and nothing it sends needs a session.
            state->setParent(bind);
            bind->open();
        } else {
            if (!signIn())
                return step;
            QTest::mouseClick(openMenu()->button(QStringLiteral("我的手机号")), Qt::LeftButton);
            bind = dialog<VerificationCodeDialog>();
        }
        if (!QTest::qWaitFor([bind] { return bind->flow().captchaId().has_value(); }, 10000))
            return step;
        bind->targetField()->setText(QStringLiteral("13712345678"));
        bind->captchaField()->field()->setText(captchaAnswer(bind->flow().captchaId()));
        QTest::mouseClick(bind->primaryButton(), Qt::LeftButton);
        step = codeStepOf(bind);
    }
    // The caller checks that the code step shows.
    static_cast<void>(QTest::qWaitFor(step.shown, 10000));
    return step;
}

// The value picks the branch in `sendFirstCode`: "reset" takes the forgotten-password dialog, and
// anything else the phone binding.
void TestAccountScreens::resendFromTheCodeStepTakesAFreshCaptcha_data() {
    QTest::addColumn<QString>("dialogName");
    QTest::newRow("password reset by phone, 重新发送") << QStringLiteral("reset");
    QTest::newRow("binding a phone, 重新获取") << QStringLiteral("bind");
}

// Uses the real server in both rows. Its refusal of a second code is part of the proof, as it
// comes only after the captcha has been accepted.
void TestAccountScreens::resendFromTheCodeStepTakesAFreshCaptcha() {
    QFETCH(QString, dialogName);
    const CodeStep step = sendFirstCode(dialogName);
    QVERIFY(step.dialog && step.shown());
    // The code step shows a captcha of its own for the resend: the first one is used up.
    QVERIFY(step.captcha->isVisible());
    // Also waits until the server knows the four characters for this identifier, so that the
    // resend below types a complete answer.
    QTRY_VERIFY_WITH_TIMEOUT(step.captcha->hasPicture() && captchaAnswer(step.captchaId()).size() == 4,
                             10000);
    const std::optional<QString> fresh = step.captchaId();
    // The button opens up when the short countdown is over. The captcha is already loaded by then
    // and stays unused until the resend.
    QTRY_VERIFY(step.resend->isEnabled());

    // Without the captcha the resend is refused where the user is.
    QTest::mouseClick(step.resend, Qt::LeftButton);
    // Both checks run without waiting, because a missing captcha is noticed before any request is
    // made. The dialog must not fall back to its first step.
    QVERIFY(step.shown());
    QCOMPARE(step.captcha->field()->errorText(), QStringLiteral("请输入图形验证码"));

    // With the fresh captcha's characters the resend goes out from the code step. The server takes the
    // captcha and only then refuses a second code within its resend interval: the request carried the
    // fresh captcha (a used one is answered "图形验证码错误或已失效").
    QTest::keyClicks(step.captcha->field()->lineEdit(), captchaAnswer(fresh));
    QTest::mouseClick(step.resend, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(step.captcha->field()->errorText(), QStringLiteral("发送频率过高，请稍后再试"),
                              10000);
    QVERIFY(step.shown());
    QVERIFY(step.captcha->isVisible());
    // The server no longer has an answer for this identifier, so the resend really spent the fresh
    // captcha.
    QVERIFY(captchaAnswer(fresh).isEmpty());
    // A failed send renews the captcha and clears its characters.
    QTRY_VERIFY_WITH_TIMEOUT(step.captchaId() && step.captchaId() != fresh && step.captcha->hasPicture(),
                             10000);
    QCOMPARE(step.captcha->text(), QString());
}

void TestAccountScreens::aResendThatGoesOutRestartsTheCountdownOnTheCodeStep_data() {
    QTest::addColumn<QString>("dialogName");
    QTest::newRow("password reset by phone, 重新发送") << QStringLiteral("reset");
    QTest::newRow("binding a phone, 重新获取") << QStringLiteral("bind");
}

// The successful counterpart of the test above. The sends are answered locally, because the server
// would refuse a second code this soon after the first.
void TestAccountScreens::aResendThatGoesOutRestartsTheCountdownOnTheCodeStep() {
    QFETCH(QString, dialogName);
    // Captchas come from the server; the sends are answered here, as by a server past its interval.
    SendAnsweringRepository resetRepository(*m_fx->repository);
    QList<QStringList> bindSends;
    VerificationCodeFlow::SendCode bindSender = [&bindSends](QString target, QString id,
                                                             QString text) -> QCoro::Task<VoidResult> {
        bindSends << QStringList{target, id, text};
        co_return VoidResult{};
    };
    const bool reset = dialogName == QLatin1String("reset");
    // Both replacements are passed, and the row decides which one is used.
    const CodeStep step = sendFirstCode(dialogName, &resetRepository, bindSender);
    QVERIFY(step.dialog && step.shown());
    // A reference and not a copy, so the list seen here grows with the later send.
    const QList<QStringList>& sends = reset ? resetRepository.sends : bindSends;
    QCOMPARE(sends.size(), 1);
    // Index 1 is the captcha identifier of the first send. Waiting for a different one makes sure
    // the next answer belongs to the new captcha and not to the spent one.
    QTRY_VERIFY_WITH_TIMEOUT(
        step.captchaId() && step.captchaId() != sends.first().at(1) && step.captcha->hasPicture(), 10000);
    const QString fresh = *step.captchaId();
    QTRY_VERIFY(step.resend->isEnabled());
    const QString characters = captchaAnswer(fresh);
    QTest::keyClicks(step.captcha->field()->lineEdit(), characters);
    QTest::mouseClick(step.resend, Qt::LeftButton);

    QTRY_COMPARE(sends.size(), 2);
    // The digits are typed without a country code and sent with +86 in front: 13800138001 goes out
    // as +8613800138001.
    const QString number = reset ? QStringLiteral("+8613800138001") : QStringLiteral("+8613712345678");
    QCOMPARE(sends.last(), (QStringList{number, fresh, characters}));
    QVERIFY(step.shown());
    // The countdown runs only about 180 ms, so it and the disabled button are looked at right
    // after the send is seen, with no waiting in between.
    QVERIFY(step.countdown() > 0);
    QVERIFY(!step.resend->isEnabled());
    QCOMPARE(ToastHelper::currentText(), QStringLiteral("验证码已发送至您的手机"));
    QCOMPARE(step.captcha->text(), QString());
    // The next resend gets a captcha of its own again.
    QTRY_VERIFY_WITH_TIMEOUT(step.captchaId() && step.captchaId() != fresh && step.captcha->hasPicture(),
                             10000);
}

// The e-mail method has no captcha field to carry a refusal, so the message has to appear under
// the code field.
void TestAccountScreens::aFailedEmailResendShowsOnTheCodeStep() {
    QTest::mouseClick(buttonNamed(loginPage(), QStringLiteral("忘记密码？")), Qt::LeftButton);
    auto* reset = dialog<ForgotPasswordDialog>();
    QVERIFY(reset);
    QTest::mouseClick(reset->methodButton(ResetMethod::email), Qt::LeftButton);
    reset->emailField()->setText(QStringLiteral("demo2026@example.com"));
    QTest::mouseClick(reset->primaryButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(reset->flow().step(), PasswordResetFlow::Step::inputCode, 10000);
    // The e-mail method needs no captcha, on either step.
    QVERIFY(!reset->resendCaptchaField()->isVisible());
    QTRY_VERIFY(reset->resendButton()->isEnabled());

    // The server refuses a second code within its resend interval; the user hears of it on the code step.
    QTest::mouseClick(reset->resendButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(reset->codeField()->errorText(), QStringLiteral("发送频率过高，请稍后再试"),
                              10000);
    QCOMPARE(reset->flow().step(), PasswordResetFlow::Step::inputCode);
    QVERIFY(reset->codeField()->isVisible());
    // The first step's field must stay without a message, since the user cannot see it from the
    // code step.
    QCOMPARE(reset->emailField()->errorText(), QString());
    // The next check of the code starts without the old message.
    reset->codeField()->setText(QStringLiteral("123456"));
    QTest::mouseClick(reset->primaryButton(), Qt::LeftButton);
    // The step changes at once for a code that was not read from the server. Only its form is
    // checked here; the code itself is sent later, together with the new password.
    QCOMPARE(reset->flow().step(), PasswordResetFlow::Step::inputPassword);
}

void TestAccountScreens::aNumberThatCannotBeMaskedShowsItsLastDigitsAndCanBeChanged() {
    // demo2026 with a number of another country bound, which the client's masking does not know.
    QTemporaryDir seedDir;
    // The directory above has to live until the end of the test, because the seed file the server
    // starts from lies in it.
    devserver::DevServerOptions options;
    options.seedFile =
        test::seedWithPhone(seedDir.path(), QStringLiteral("demo2026"), QStringLiteral("+442071234567"));
    // An empty path is how the helper reports that it could not write the file. Stopping here
    // keeps the test from running on a seed without the bound number.
    QVERIFY(!options.seedFile.isEmpty());
    // The old fixture goes first. Assigning directly would build the new one while the old server
    // and window were still alive.
    m_fx.reset();
    m_fx = std::make_unique<test::UiFixture>(options);
    QString error;
    QVERIFY2(m_fx->start(&error), qPrintable(error));
    launch();
    QVERIFY(signIn());

    // Shown as far as it can be hidden, never whole, and never as if nothing were bound.
    ProfileMenu* menu = openMenu();
    QPushButton* phoneItem = menu->button(QStringLiteral("我的手机号"));
    // Only the last four digits remain: +442071234567 is shown as ****4567. The menu's visible
    // label and its accessible description must agree.
    QCOMPARE(phoneItem->accessibleDescription(), QStringLiteral("****4567"));
    QCOMPARE(phoneItem->findChild<QLabel*>(QStringLiteral("ProfileMenuValue"))->text(),
             QStringLiteral("****4567"));
    menu->close();
    m_fx->app->context().navigator->replace(QStringLiteral("/profile"));
    auto* page = qobject_cast<ProfilePage*>(shell()->page());
    QVERIFY(page);
    QCOMPARE(page->phoneValue()->text(), QStringLiteral("****4567"));
    // The two buttons exclude each other here: a number that cannot be masked still counts as
    // bound, so the page offers a change and not a first binding.
    QVERIFY(!page->button(QStringLiteral("绑定手机号"))->isVisible());
    QVERIFY(page->button(QStringLiteral("更换手机号"))->isVisible());

    // The menu's row leads to the change: binding a new number replaces the old one.
    menu = openMenu();
    QTest::mouseClick(menu->button(QStringLiteral("我的手机号")), Qt::LeftButton);
    QVERIFY(!menu->isOpen());
    VerificationCodeDialog* d = dialog<VerificationCodeDialog>();
    QVERIFY(d);
    // The title tells a change from a first binding, so one of the dialog's labels has to carry
    // it.
    bool titled = false;
    for (QLabel* label : d->findChildren<QLabel*>())
        titled = titled || label->text() == QStringLiteral("更换手机号");
    QVERIFY(titled);
    QTRY_VERIFY_WITH_TIMEOUT(d->flow().captchaId().has_value(), 10000);
    d->targetField()->setText(QStringLiteral("13712345678"));
    d->captchaField()->field()->setText(captchaAnswer(d->flow().captchaId()));
    QTest::mouseClick(d->primaryButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(d->flow().step(), VerificationCodeFlow::Step::inputCode, 10000);
    QPointer<VerificationCodeDialog> guard(d);
    d->codeField()->setText(m_fx->server.server.lastCode(QStringLiteral("+8613712345678")));
    QTest::mouseClick(d->primaryButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 10000);
    // This is the same page object as before the dialog opened, so the new value shows that the
    // page follows the session without being opened again.
    QTRY_COMPARE_WITH_TIMEOUT(page->phoneValue()->text(), QStringLiteral("137****5678"), 10000);
    // With a number that can be masked, the page no longer offers the change button. The menu,
    // reopened below, shows the same masked number.
    QVERIFY(!page->button(QStringLiteral("更换手机号"))->isVisible());
    QCOMPARE(openMenu()->button(QStringLiteral("我的手机号"))->accessibleDescription(),
             QStringLiteral("137****5678"));
}

// Resets the password by e-mail, checks that the old one stops working and the new one signs in,
// and then looks through the log for secrets written along the way.
void TestAccountScreens::passwordResetLetsTheNewPasswordSignIn() {
    // Installed before the dialog opens and removed only after the last sign-in, so the log covers
    // the whole path of the code and the password.
    qInstallMessageHandler(recordClientLog);
    QVERIFY(loginPage());
    QTest::mouseClick(buttonNamed(loginPage(), QStringLiteral("忘记密码？")), Qt::LeftButton);
    // The dialog removes itself after a successful reset, and waiting for this pointer to become
    // null is how the test sees it.
    QPointer<ForgotPasswordDialog> reset = dialog<ForgotPasswordDialog>();
    QVERIFY(reset);
    QCOMPARE(reset->titleLabel()->text(), QStringLiteral("找回密码"));
    QTest::mouseClick(reset->methodButton(ResetMethod::email), Qt::LeftButton);
    QCOMPARE(reset->titleLabel()->text(), QStringLiteral("邮箱找回"));
    // This address has no dot after the @ and is refused on the spot. The next one is valid but
    // padded with spaces, which are gone in the text that names the recipient.
    reset->emailField()->setText(QStringLiteral("demo2026@example"));
    QTest::mouseClick(reset->primaryButton(), Qt::LeftButton);
    QCOMPARE(reset->emailField()->errorText(), QStringLiteral("请输入正确的邮箱地址"));
    reset->emailField()->setText(QStringLiteral(" demo2026@example.com "));
    QTest::mouseClick(reset->primaryButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(reset->flow().step(), PasswordResetFlow::Step::inputCode, 10000);
    QCOMPARE(reset->titleLabel()->text(), QStringLiteral("验证身份"));
    QCOMPARE(reset->findChild<QLabel*>(QStringLiteral("ResetSentTo"))->text(),
             QStringLiteral("验证码已发送至 demo2026@example.com"));
    QVERIFY(!reset->resendButton()->isEnabled());

    const QString code = m_fx->server.server.lastCode(QStringLiteral("demo2026@example.com"));
    QCOMPARE(code.size(), 6);
    reset->codeField()->setText(code);
    QTest::mouseClick(reset->primaryButton(), Qt::LeftButton);
    QCOMPARE(reset->flow().step(), PasswordResetFlow::Step::inputPassword);
    const QString newPassword = QStringLiteral("qingfeng2027");
    reset->passwordField()->setText(newPassword);
    // A single trailing space must count as a difference: the two passwords are compared exactly
    // as typed, unlike the address above.
    reset->confirmField()->setText(newPassword + QLatin1Char(' '));
    QTest::mouseClick(reset->primaryButton(), Qt::LeftButton);
    QCOMPARE(reset->confirmField()->errorText(), QStringLiteral("两次输入的密码不一致"));
    reset->confirmField()->setText(newPassword);
    QTest::mouseClick(reset->primaryButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(reset.isNull(), 10000);
    QCOMPARE(ToastHelper::currentText(), QStringLiteral("密码重置成功，请使用新密码登录"));

    // The old password has to be refused first. The login page is still current afterwards, which
    // the second sign-in needs.
    QVERIFY(!signIn());
    QVERIFY(loginPage());
    QVERIFY(signIn(newPassword));
    qInstallMessageHandler(nullptr);
    for (const QString& line : std::as_const(g_clientLog)) {
        QVERIFY2(!line.contains(code), qPrintable(line));
        // The MD5 hash of the new password is looked for as well, since writing it to the log
        // would count as a leak just like the plain text.
        QVERIFY2(!line.contains(newPassword) && !line.contains(md5Hash(newPassword)), qPrintable(line));
    }
}

// One profile page stays open while the phone is bound and the e-mail address is removed, so each
// change has to reach widgets that already exist.
void TestAccountScreens::bindingAPhoneAndUnbindingTheEmailUpdateTheProfilePage() {
    QVERIFY(signIn());
    // The name in the menu leads to the profile page.
    QTest::mouseClick(buttonNamed(openMenu()->panel(), QStringLiteral("demo2026")), Qt::LeftButton);
    QCOMPARE(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/profile"));
    auto* page = qobject_cast<ProfilePage*>(shell()->page());
    QVERIFY(page);
    QCOMPARE(page->phoneValue()->text(), QStringLiteral("未绑定"));
    QCOMPARE(page->emailValue()->text(), QStringLiteral("dem***@example.com"));

    QTest::mouseClick(page->button(QStringLiteral("绑定手机号")), Qt::LeftButton);
    VerificationCodeDialog* d = dialog<VerificationCodeDialog>();
    QVERIFY(d);
    QTRY_VERIFY_WITH_TIMEOUT(d->flow().captchaId().has_value(), 10000);
    d->targetField()->setText(QStringLiteral("13712345678"));
    d->captchaField()->field()->setText(captchaAnswer(d->flow().captchaId()));
    QTest::mouseClick(d->primaryButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(d->flow().step(), VerificationCodeFlow::Step::inputCode, 10000);
    // The middle four digits are hidden: 13712345678 becomes 137****5678.
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("SentTarget"))->text(), QStringLiteral("137****5678"));
    QPointer<VerificationCodeDialog> guard(d);
    // The server files the code under the full number, so it is looked up with +86 although the
    // field was filled without it.
    const QString code = m_fx->server.server.lastCode(QStringLiteral("+8613712345678"));
    QCOMPARE(code.size(), 6);
    d->codeField()->setText(code);
    QTest::mouseClick(d->primaryButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(page->phoneValue()->text(), QStringLiteral("137****5678"), 30000);
    QVERIFY(!page->button(QStringLiteral("绑定手机号"))->isVisible());

    QTest::mouseClick(page->button(QStringLiteral("解绑邮箱")), Qt::LeftButton);
    auto* unbind = dialog<UnbindEmailDialog>();
    QVERIFY(unbind);
    // An empty password is refused locally, so its message can be compared without waiting.
    QTest::mouseClick(unbind->confirmButton(), Qt::LeftButton);
    QCOMPARE(unbind->passwordField()->errorText(), QStringLiteral("请输入密码"));
    unbind->passwordField()->setText(QStringLiteral("wrong-pass"));
    QTest::mouseClick(unbind->confirmButton(), Qt::LeftButton);
    // The message for the empty password may still be standing, so any text at all would not do.
    // The wait ends only with a different one, and its wording is left open.
    QTRY_VERIFY_WITH_TIMEOUT(!unbind->passwordField()->errorText().isEmpty() &&
                                 unbind->passwordField()->errorText() != QStringLiteral("请输入密码"),
                             10000);
    // Surrounding spaces are not part of the password here.
    unbind->passwordField()->setText(QStringLiteral("  xingsuo123 "));
    QTest::mouseClick(unbind->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(page->emailValue()->text(), QStringLiteral("未绑定"), 10000);
    QVERIFY(page->button(QStringLiteral("绑定邮箱"))->isVisible());
}

// Goes through the confirmation twice, first cancelling and then accepting. The counts at the end
// also show that the cancelled round had no effect on the listeners.
void TestAccountScreens::signOutFromTheMenuAsksFirstAndClearsTheSession() {
    QVERIFY(signIn());
    // Remembered to show that cancelling leaves the user on the page where the menu was opened.
    const QString route = m_fx->app->context().navigator->currentRoute();
    ProfileMenu* menu = openMenu();
    QTest::mouseClick(menu->button(QStringLiteral("退出登录")), Qt::LeftButton);
    QVERIFY(!menu->isOpen());
    QTRY_VERIFY(dialog<LogoutConfirmDialog>() != nullptr);
    auto* confirm = dialog<LogoutConfirmDialog>();
    QVERIFY(confirm->findChild<QLabel*>() != nullptr);
    bool asked = false;
    for (QLabel* label : confirm->findChildren<QLabel*>())
        asked = asked || label->text() == QStringLiteral("确定要退出登录吗？");
    QVERIFY(asked);
    QTest::mouseClick(buttonNamed(confirm, QStringLiteral("取消")), Qt::LeftButton);
    // Waits until the first dialog is really deleted; otherwise the search after the second click
    // could find the old one.
    QTRY_VERIFY(dialog<LogoutConfirmDialog>() == nullptr);
    QVERIFY(m_fx->auth->state().isAuthenticated());
    QCOMPARE(m_fx->app->context().navigator->currentRoute(), route);

    QTest::mouseClick(openMenu()->button(QStringLiteral("退出登录")), Qt::LeftButton);
    QTRY_VERIFY(dialog<LogoutConfirmDialog>() != nullptr);
    QTest::mouseClick(buttonNamed(dialog<LogoutConfirmDialog>(), QStringLiteral("确定")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/"), 10000);
    QVERIFY(loginPage());
    // The login page must be the only one left, so there is no way back to a page of the ended
    // session.
    QCOMPARE(m_fx->app->context().navigator->depth(), 1);
    QCOMPARE(m_fx->app->context().windowState->mode(), QStringLiteral("login"));
    QVERIFY(!m_fx->auth->state().isAuthenticated());
    QVERIFY(!m_fx->auth->state().user);
    // `waitFor` runs an event loop until the task finishes, so an asynchronous result can be
    // checked in line.
    QVERIFY(!QCoro::waitFor(m_fx->server.tokens.hasValidToken()));
    const auto profile = QCoro::waitFor(m_fx->server.storage.read(QStringLiteral("user_profile")));
    // The read has to succeed and find nothing. A failed read would not prove that the stored
    // profile is gone.
    QVERIFY(profile.isSuccess() && !profile.value());
    QCOMPARE(m_listeners.resets, 1);
    QCOMPARE(m_listeners.stops, 1);
    QCOMPARE(m_listeners.users.last(), std::nullopt);
}

// The manual clock stands still unless the test moves it. Opening at 0 s fetches the record, at 29
// s it does not, and at 30 s it does again, which makes two requests after the counts are reset.
void TestAccountScreens::menuRefreshesTheUserRecordAtMostEveryThirtySeconds() {
    QVERIFY(signIn());
    const QString me = QStringLiteral("/api/v1/auth/me");
    // Sign-in fetches the record once; wait for it before counting.
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->server.server.requestCount(QStringLiteral("GET"), me), 1, 10000);
    // Drops the request made by signing in, so the numbers below come from opening the menu alone.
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
    // Still two after the captcha request has been answered, so the opening at 29 s sent nothing
    // that was merely late.
    QCOMPARE(m_fx->server.server.requestCount(QStringLiteral("GET"), me), 2);
}

// Checks the panel's size and place, what it shows for the seeded account, which taps close it and
// where its buttons lead.
void TestAccountScreens::menuShowsTheAccountAndLeadsOn() {
    QVERIFY(signIn());
    ProfileMenu* menu = openMenu();
    QVERIFY(menu);
    QCOMPARE(menu->panel()->width(), ProfileMenu::kPanelWidth);
    // The panel's top-right corner sits 8 pixels below the trigger's bottom-right corner.
    QToolButton* trigger = shell()->topBar()->profileButton();
    // Mapped to window coordinates, as the panel is not a child of the button and the two
    // positions need a common origin.
    const QPoint corner =
        trigger->mapTo(m_fx->app->window(), QPoint(trigger->width(), trigger->height() + 8));
    // `QRect::topRight()` gives the last pixel inside the rectangle, one short of the edge. A
    // panel at x 700 that is 300 wide reports 999, and the added 1 gives the edge at 1000.
    QCOMPARE(menu->panel()->geometry().topRight() + QPoint(1, 0), corner);
    QCOMPARE(menu->findChild<QLabel*>(QStringLiteral("MembershipState"))->text(), QStringLiteral("未开通"));
    const QString userId = m_fx->auth->state().user->id;
    QTest::mouseClick(buttonNamed(menu->panel(), QStringLiteral("ID: ") + userId), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), userId);
    QCOMPARE(ToastHelper::currentText(), QStringLiteral("用户ID已复制"));
    // Without a bound phone the item offers the binding; with an address it shows the masked value
    // instead.
    QCOMPARE(menu->button(QStringLiteral("我的手机号"))->accessibleDescription(), QStringLiteral("绑定"));
    QCOMPARE(menu->button(QStringLiteral("我的邮箱"))->accessibleDescription(),
             QStringLiteral("dem***@example.com"));

    // A tap outside the panel closes it; one inside does not.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->panel()->geometry().center());
    QVERIFY(menu->isOpen());
    // This point lies near the bottom left, far from the panel, which hangs from the button at the
    // top right. Both clicks go to the menu widget itself, so their position alone decides.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(10, menu->height() - 10));
    QVERIFY(!menu->isOpen());

    QTest::mouseClick(openMenu()->button(QStringLiteral("立即开通")), Qt::LeftButton);
    QCOMPARE(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/membership"));
    QTest::mouseClick(openMenu()->button(QStringLiteral("购买记录")), Qt::LeftButton);
    QVERIFY(!menu->isOpen());
}

void TestAccountScreens::everyAccountControlHasAnAccessibleName() {
    // Buttons are checked only when visible, line edits even on steps that are not showing. On a
    // failure the object name and text, or the placeholder, tell which control it was.
    const auto check = [](QWidget* root) {
        for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(root))
                QVERIFY2(!button->accessibleName().isEmpty(),
                         qPrintable(button->objectName() + button->text()));
        for (QLineEdit* edit : root->findChildren<QLineEdit*>())
            QVERIFY2(!edit->accessibleName().isEmpty(), qPrintable(edit->placeholderText()));
    };
    QTest::mouseClick(buttonNamed(loginPage(), QStringLiteral("忘记密码？")), Qt::LeftButton);
    auto* reset = dialog<ForgotPasswordDialog>();
    check(reset);
    // Choosing a method brings up other controls, so the same dialog is checked a second time.
    QTest::mouseClick(reset->methodButton(ResetMethod::phone), Qt::LeftButton);
    check(reset);
    QTest::mouseClick(buttonNamed(reset, QStringLiteral("返回登录")), Qt::LeftButton);
    // The dialog has to be gone before signing in, since the login page beneath it is used next.
    QTRY_VERIFY(dialog<ForgotPasswordDialog>() == nullptr);

    QVERIFY(signIn());
    ProfileMenu* menu = openMenu();
    check(menu->panel());
    QTest::mouseClick(menu->button(QStringLiteral("我的手机号")), Qt::LeftButton);
    check(dialog<VerificationCodeDialog>());
    QTest::mouseClick(buttonNamed(dialog<VerificationCodeDialog>(), QStringLiteral("取消")), Qt::LeftButton);
    // Waits for the deletion so that the profile page is checked with no dialog left over it.
    QTRY_VERIFY(dialog<VerificationCodeDialog>() == nullptr);
    m_fx->app->context().navigator->replace(QStringLiteral("/profile"));
    check(shell()->page());
}

QTEST_MAIN(TestAccountScreens)
#include "tst_account_screens.moc"
