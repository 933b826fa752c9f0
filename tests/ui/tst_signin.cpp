/*
 * Tests the sign-in and registration pages end to end: input goes into the real widgets, requests
 * go to the fixture's dev server, and results are read from the route, the auth state and the
 * widgets. Each test gets its own fixture with a launched client, which is torn down afterwards
 * together with the toast and the link opener, both static and shared by the whole process. The
 * sign-in helper only starts an attempt. Tests that depend on the server's answer then poll for
 * the route, the banner or the configuration, while local checks are read at once.
 */
#include "LayoutChecks.h"
#include "UiFixture.h"

#include "ui/kit/AppTextField.h"
#include "ui/kit/ErrorBanner.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/LoginPage.h"
#include "ui/pages/RegisterPage.h"
#include "ui/shell/LinkOpener.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/Navigator.h"
#include "ui/shell/WindowStateListener.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace tarnwick;

class TestSignIn : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around each test, and around each row of a data-driven
    // one, so every width in noTextIsClipped() starts with a fresh client.
    void init();
    void cleanup();
    void demoAccountLandsInTheMainFrame();
    void wrongPasswordShowsTheServersMessage();
    void shortUserNameIsRefusedLocally();
    void rememberedCredentialsFillAndSignInAutomatically();
    void autoLoginWithoutRememberFillsNothing();
    void registerButtonFollowsTheForm();
    void termsLinksOpenBeforeAnyoneSignsIn();
    void termsLinksSayWhenTheConfigurationIsMissingAndRetry();
    void noTextIsClipped_data();
    void noTextIsClipped();
    void anErrorDoesNotMoveTheFormCard();
    void eachEyeToggleHasItsOwnName();

private:
    LoginPage* loginPage() const;
    RegisterPage* openRegisterPage();
    // Fills the form and clicks the button, but does not wait for the outcome. It needs the
    // sign-in page to be the current one.
    void signIn(const QString& user, const QString& password, bool remember = false, bool autoLogin = false);

    // Created in init() and null again after cleanup(). A test may call launch() on it a second
    // time to act out a restart of the client.
    std::unique_ptr<test::UiFixture> m_fx;
};

// When a check fails here, Qt Test does not run the test function itself.
void TestSignIn::init() {
    m_fx = std::make_unique<test::UiFixture>();
    QString error;
    QVERIFY2(m_fx->start(&error), qPrintable(error));
    m_fx->launch();
    QVERIFY(QTest::qWaitForWindowExposed(m_fx->app->window()));
}

void TestSignIn::cleanup() {
    ToastHelper::dismiss();
    // The tests install lambdas that refer to their own local lists. Those lists are gone by now,
    // so the opener must not keep such a lambda.
    LinkOpener::setOpener({});
    m_fx.reset();
}

// Pushes the route and reads the current page without waiting, so the push has to take effect at
// once. The result is null if some other page is current.
RegisterPage* TestSignIn::openRegisterPage() {
    m_fx->app->context().navigator->push(QStringLiteral("/register"));
    return qobject_cast<RegisterPage*>(m_fx->app->context().navigator->currentPage());
}

// Null as soon as a successful sign-in has moved the client on to another page.
LoginPage* TestSignIn::loginPage() const {
    return qobject_cast<LoginPage*>(m_fx->app->context().navigator->currentPage());
}

// Types key by key into the inner line edits, so the fields see user edits and not a programmatic
// setText(). The keys add to what a field already holds, so the fields are expected to be empty.
void TestSignIn::signIn(const QString& user, const QString& password, bool remember, bool autoLogin) {
    LoginPage* page = loginPage();
    QVERIFY(page);
    QTest::keyClicks(page->usernameField()->lineEdit(), user);
    QTest::keyClicks(page->passwordField()->lineEdit(), password);
    page->rememberBox()->setChecked(remember);
    page->autoLoginBox()->setChecked(autoLogin);
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
}

void TestSignIn::demoAccountLandsInTheMainFrame() {
    Navigator* navigator = m_fx->app->context().navigator;
    QCOMPARE(navigator->currentRoute(), QStringLiteral("/"));
    // The blanks around the name are deliberate: the signed-in user must come out as demo2026
    // without them.
    signIn(QStringLiteral("  demo2026 "), QStringLiteral("xingsuo123"));
    QTRY_COMPARE_WITH_TIMEOUT(navigator->currentRoute(), QStringLiteral("/scripts"), 10000);
    // A depth of one shows that the main frame took the sign-in page's place and was not stacked
    // on top of it.
    QCOMPARE(navigator->depth(), 1);
    QCOMPARE(m_fx->app->context().windowState->mode(), QStringLiteral("main"));
    QVERIFY(qobject_cast<MainShell*>(navigator->currentPage()));
    QVERIFY(m_fx->auth->state().isAuthenticated());
    QCOMPARE(m_fx->auth->state().user->username, QStringLiteral("demo2026"));
}

void TestSignIn::wrongPasswordShowsTheServersMessage() {
    signIn(QStringLiteral("demo2026"), QStringLiteral("wrong-password"));
    LoginPage* page = loginPage();
    QTRY_VERIFY_WITH_TIMEOUT(page->errorBanner()->isVisible(), 10000);
    QVERIFY(m_fx->auth->state().errorMessage.has_value());
    QCOMPARE(page->errorBanner()->message(), *m_fx->auth->state().errorMessage);
    // Checked separately, because two empty messages would also compare equal above.
    QVERIFY(!page->errorBanner()->message().isEmpty());
    // A refused sign-in leaves both the route and the window mode as they were.
    QCOMPARE(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/"));
    QCOMPARE(m_fx->app->context().windowState->mode(), QStringLiteral("login"));
    // Editing a field clears the banner.
    QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Backspace);
    // Read without waiting, so the banner has to go within the key press itself.
    QVERIFY(!page->errorBanner()->isVisible());
}

void TestSignIn::shortUserNameIsRefusedLocally() {
    // Set up before the attempt so that no state change is missed.
    QSignalSpy changes(m_fx->auth.get(), &Auth::changed);
    // Five characters, one short of the minimum of six, and no password, so both fields must
    // complain at the same time.
    signIn(QStringLiteral("demo2"), QString());
    LoginPage* page = loginPage();
    QCOMPARE(page->usernameField()->errorText(), QStringLiteral("用户名至少需要6个字符"));
    QCOMPARE(page->passwordField()->errorText(), QStringLiteral("请输入密码"));
    // The state now and every recorded change are checked, since a loading phase that had already
    // ended would not show in the current state.
    QVERIFY(!m_fx->auth->state().isLoading());
    for (const QList<QVariant>& change : changes)
        QVERIFY(!change.at(0).value<AuthState>().isLoading());
    // Turns the name into demo2a, six characters. Only the edited field loses its message; the one
    // under the password stays.
    QTest::keyClick(page->usernameField()->lineEdit(), Qt::Key_A);
    QVERIFY(page->usernameField()->errorText().isEmpty());
    QCOMPARE(page->passwordField()->errorText(), QStringLiteral("请输入密码"));
}

void TestSignIn::rememberedCredentialsFillAndSignInAutomatically() {
    signIn(QStringLiteral("demo2026"), QStringLiteral("xingsuo123"), true, true);
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/scripts"),
                              10000);

    // Next start of the client: the form fills at once and signs in by itself.
    m_fx->launch();
    LoginPage* page = loginPage();
    QVERIFY(page);
    // The page is examined before the route is awaited, because the automatic sign-in soon
    // replaces it as the current page.
    QTRY_COMPARE_WITH_TIMEOUT(page->usernameField()->text(), QStringLiteral("demo2026"), 10000);
    QVERIFY(page->rememberBox()->isChecked());
    QVERIFY(page->autoLoginBox()->isChecked());
    // A restored password can be used to sign in, but cannot be made readable.
    QVERIFY(page->passwordField()->revealLocked());
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/scripts"),
                              10000);
    QCOMPARE(m_fx->app->context().windowState->mode(), QStringLiteral("main"));
}

void TestSignIn::autoLoginWithoutRememberFillsNothing() {
    signIn(QStringLiteral("demo2026"), QStringLiteral("xingsuo123"), false, true);
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/scripts"),
                              10000);
    m_fx->launch();
    LoginPage* page = loginPage();
    QVERIFY(page);
    // Turns null if the page is deleted during the wait, which is checked before the page pointer
    // is used again.
    const QPointer<LoginPage> guard(page);
    // Give the credential read its turn; nothing is filled and the page stays.
    QSignalSpy done(m_fx->app->context().navigator, &Navigator::routeChanged);
    // wait() returns false when no route change came within 300 ms. That something does not happen
    // can only be shown by letting the time pass.
    QVERIFY(!done.wait(300));
    QVERIFY(guard);
    QVERIFY(page->usernameField()->text().isEmpty());
    QCOMPARE(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/"));
}

// Walks the registration form from its link on the sign-in page to a finished registration,
// checking after each entry what the form says and whether its button is enabled.
void TestSignIn::registerButtonFollowsTheForm() {
    LoginPage* login = loginPage();
    QPushButton* link = nullptr;
    for (QPushButton* b : login->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("立即注册"))
            link = b;
    QVERIFY(link);
    QTest::mouseClick(link, Qt::LeftButton);
    auto* page = qobject_cast<RegisterPage*>(m_fx->app->context().navigator->currentPage());
    QVERIFY(page);
    QTest::keyClicks(page->usernameField()->lineEdit(), QStringLiteral("new_user"));
    // The name has eight characters, so its length is fine; the underscore is what breaks the
    // rule.
    QCOMPARE(page->usernameField()->errorText(), QStringLiteral("用户名必须是6-16位字母或数字"));
    QTest::keyClick(page->usernameField()->lineEdit(), Qt::Key_Home);
    page->usernameField()->lineEdit()->clear();
    QTest::keyClicks(page->usernameField()->lineEdit(), QStringLiteral("newuser1"));
    QVERIFY(page->usernameField()->errorText().isEmpty());
    QTest::keyClicks(page->passwordField()->lineEdit(), QStringLiteral("abc123"));
    QCOMPARE(page->strengthLabel()->text(), QStringLiteral("强度: 中"));
    // One character short of abc123, so the two entries differ until the missing 3 is typed.
    QTest::keyClicks(page->confirmField()->lineEdit(), QStringLiteral("abc12"));
    QCOMPARE(page->confirmField()->errorText(), QStringLiteral("两次输入的密码不一致"));
    page->termsBox()->setChecked(true);
    // Accepting the terms is not enough while the passwords differ.
    QVERIFY(!page->registerButton()->isEnabled());
    QTest::keyClicks(page->confirmField()->lineEdit(), QStringLiteral("3"));
    QVERIFY(page->registerButton()->isEnabled());
    // The reverse case: with all fields in order, withdrawing the consent disables the button
    // again.
    page->termsBox()->setChecked(false);
    QVERIFY(!page->registerButton()->isEnabled());
    page->termsBox()->setChecked(true);
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    // Registering also signs the new user in, so the client lands on the same route as after a
    // normal sign-in.
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/scripts"),
                              10000);
    QCOMPARE(m_fx->auth->state().user->username, QStringLiteral("newuser1"));
}

void TestSignIn::termsLinksOpenBeforeAnyoneSignsIn() {
    QList<QUrl> opened;
    // Takes the place of the real opener: it records the address and reports success, so no
    // browser starts.
    LinkOpener::setOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    QVERIFY(!m_fx->auth->state().isAuthenticated());
    RegisterPage* page = openRegisterPage();
    QVERIFY(page);
    // The addresses come from the system configuration, which has to load without a signed-in
    // user. A link used before that would not open.
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->config->state().status, SystemConfigStatus::Loaded, 10000);
    // Emitting the label's signal stands for a click on the link, without having to find its place
    // in the text.
    emit page->termsText()->linkActivated(QStringLiteral("agreement"));
    emit page->termsText()->linkActivated(QStringLiteral("privacy"));
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.at(0).toString(), m_fx->config->state().value(SystemConfig::kUserAgreement));
    QCOMPARE(opened.at(1).toString(), m_fx->config->state().value(SystemConfig::kPrivacyPolicy));
    // Guards the comparisons above, which would also pass if both the configured and the opened
    // address were empty.
    QVERIFY(!opened.at(0).isEmpty());
    QVERIFY(ToastHelper::currentText().isEmpty());
}

void TestSignIn::termsLinksSayWhenTheConfigurationIsMissingAndRetry() {
    QList<QUrl> opened;
    LinkOpener::setOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    // A busy server is asked three more times before the load counts as failed.
    m_fx->server.server.failNextWithStatus(QStringLiteral("/api/v1/client/system-config"), 503, 4);
    RegisterPage* page = openRegisterPage();
    // The first request and its three repeats use up the four queued 503 answers, so the next
    // request gets through.
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->config->state().status, SystemConfigStatus::Failed, 10000);
    emit page->termsText()->linkActivated(QStringLiteral("agreement"));
    // The message has to be there at once, and nothing may have been opened.
    QCOMPARE(ToastHelper::currentText(), QStringLiteral("暂时无法打开用户协议，请稍后重试"));
    QVERIFY(opened.isEmpty());
    // The link asked for the configuration again; once it is there the link opens.
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->config->state().status, SystemConfigStatus::Loaded, 10000);
    emit page->termsText()->linkActivated(QStringLiteral("agreement"));
    // One address in total: the first activation did not open anything later by itself, only the
    // second one did.
    QCOMPARE(opened.size(), 1);
}

void TestSignIn::noTextIsClipped_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("minimum window") << 800;
    QTest::newRow("two columns") << 1000;
    QTest::newRow("wide") << 1400;
}

// Brings both pages into a state with many messages showing and looks for cut-off text at each
// width, then checks that the contents of the registration card stay within its margins.
void TestSignIn::noTextIsClipped() {
    QFETCH(int, width);
    QWidget* window = m_fx->app->window();
    window->resize(width, 750);
    LoginPage* login = loginPage();
    login->submit(); // both field errors
    QTRY_VERIFY(!login->usernameField()->errorText().isEmpty());
    m_fx->auth->clearError();
    QStringList clipped = test::clippedTexts(window);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));

    RegisterPage* page = openRegisterPage();
    // Too short and with a sign that is not allowed; together with the strong password and the
    // different confirmation below, it fills the form's message lines.
    QTest::keyClicks(page->usernameField()->lineEdit(), QStringLiteral("a!"));
    QTest::keyClicks(page->passwordField()->lineEdit(), QStringLiteral("Abcdef12345!"));
    QTest::keyClicks(page->confirmField()->lineEdit(), QStringLiteral("x"));
    QCOMPARE(page->strengthLabel()->text(), QStringLiteral("强度: 强"));
    clipped = test::clippedTexts(window);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    // Nothing in the form card reaches past its margins.
    QWidget* card = page->findChild<QWidget*>(QStringLiteral("FormCard"));
    const QRect inside = card->rect().marginsRemoved(card->layout()->contentsMargins());
    for (QWidget* child : card->findChildren<QWidget*>()) {
        // Asks whether the child would be visible if the card were, which leaves out parts that
        // are hidden on purpose.
        if (!child->isVisibleTo(card) || child->parentWidget() == nullptr)
            continue;
        // Children can be nested in other widgets, so their position is mapped to the card before
        // it is compared.
        const QRect rect(child->mapTo(card, QPoint(0, 0)), child->size());
        const auto* label = qobject_cast<QLabel*>(child);
        // Allows one pixel of overhang on each side. The message gives the widget's class, name,
        // text and geometry, so a failure can be traced to one widget.
        QVERIFY2(inside.adjusted(-1, -1, 1, 1).contains(rect),
                 qPrintable(QStringLiteral("%1 %2 \"%3\" at %4,%5 %6x%7 outside %8x%9")
                                .arg(QString::fromLatin1(child->metaObject()->className()),
                                     child->objectName(), label ? label->text() : QString())
                                .arg(rect.x())
                                .arg(rect.y())
                                .arg(rect.width())
                                .arg(rect.height())
                                .arg(inside.width())
                                .arg(inside.height())));
    }
}

void TestSignIn::anErrorDoesNotMoveTheFormCard() {
    LoginPage* page = loginPage();
    QWidget* card = page->findChild<QWidget*>(QStringLiteral("FormCard"));
    // Lets pending layout work finish, so that the remembered position is the settled one.
    QCoreApplication::processEvents();
    const QPoint before = card->mapTo(page, QPoint(0, 0));
    signIn(QStringLiteral("demo2026"), QStringLiteral("wrong-password"));
    QTRY_VERIFY_WITH_TIMEOUT(page->errorBanner()->isVisible(), 10000);
    // Forces the layout that the banner asked for. Without it the position could be read before
    // the layout reacted, and the comparison would prove nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(card->mapTo(page, QPoint(0, 0)), before);
    // A message under a field is the second kind of error. It is added while the banner is up, and
    // the position is compared with the same starting point.
    page->usernameField()->setErrorText(QStringLiteral("用户名至少需要6个字符"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(card->mapTo(page, QPoint(0, 0)), before);
}

// The page has two eye buttons, and a screen reader tells them apart only by their accessible
// names. The name also follows the state, from show to hide after a click.
void TestSignIn::eachEyeToggleHasItsOwnName() {
    RegisterPage* page = openRegisterPage();
    const QString password = page->passwordField()->toggleButton()->accessibleName();
    const QString confirm = page->confirmField()->toggleButton()->accessibleName();
    QCOMPARE(password, QStringLiteral("显示密码"));
    QCOMPARE(confirm, QStringLiteral("显示确认密码"));
    QTest::mouseClick(page->confirmField()->toggleButton(), Qt::LeftButton);
    QCOMPARE(page->confirmField()->toggleButton()->accessibleName(), QStringLiteral("隐藏确认密码"));
}

QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"
