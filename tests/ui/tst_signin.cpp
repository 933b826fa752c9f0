#include "UiFixture.h"

#include "ui/kit/AppTextField.h"
#include "ui/kit/ErrorBanner.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/LoginPage.h"
#include "ui/pages/RegisterPage.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/Navigator.h"
#include "ui/shell/WindowStateListener.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;

class TestSignIn : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void demoAccountLandsInTheMainFrame();
    void wrongPasswordShowsTheServersMessage();
    void shortUserNameIsRefusedLocally();
    void rememberedCredentialsFillAndSignInAutomatically();
    void autoLoginWithoutRememberFillsNothing();
    void registerButtonFollowsTheForm();

private:
    LoginPage* loginPage() const;
    void signIn(const QString& user, const QString& password, bool remember = false, bool autoLogin = false);

    std::unique_ptr<test::UiFixture> m_fx;
};

void TestSignIn::init() {
    m_fx = std::make_unique<test::UiFixture>();
    QString error;
    QVERIFY2(m_fx->start(&error), qPrintable(error));
    m_fx->launch();
    QVERIFY(QTest::qWaitForWindowExposed(m_fx->app->window()));
}

void TestSignIn::cleanup() {
    m_fx.reset();
}

LoginPage* TestSignIn::loginPage() const {
    return qobject_cast<LoginPage*>(m_fx->app->context().navigator->currentPage());
}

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
    signIn(QStringLiteral("  demo2026 "), QStringLiteral("xingsuo123"));
    QTRY_COMPARE_WITH_TIMEOUT(navigator->currentRoute(), QStringLiteral("/scripts"), 10000);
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
    QVERIFY(!page->errorBanner()->message().isEmpty());
    QCOMPARE(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/"));
    QCOMPARE(m_fx->app->context().windowState->mode(), QStringLiteral("login"));
    // Editing a field clears the banner.
    QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Backspace);
    QVERIFY(!page->errorBanner()->isVisible());
}

void TestSignIn::shortUserNameIsRefusedLocally() {
    QSignalSpy changes(m_fx->auth.get(), &Auth::changed);
    signIn(QStringLiteral("demo2"), QString());
    LoginPage* page = loginPage();
    QCOMPARE(page->usernameField()->errorText(), QStringLiteral("用户名至少需要6个字符"));
    QCOMPARE(page->passwordField()->errorText(), QStringLiteral("请输入密码"));
    QVERIFY(!m_fx->auth->state().isLoading());
    for (const QList<QVariant>& change : changes)
        QVERIFY(!change.at(0).value<AuthState>().isLoading());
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
    QTRY_COMPARE_WITH_TIMEOUT(page->usernameField()->text(), QStringLiteral("demo2026"), 10000);
    QVERIFY(page->rememberBox()->isChecked());
    QVERIFY(page->autoLoginBox()->isChecked());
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
    const QPointer<LoginPage> guard(page);
    // Give the credential read its turn; nothing is filled and the page stays.
    QSignalSpy done(m_fx->app->context().navigator, &Navigator::routeChanged);
    QVERIFY(!done.wait(300));
    QVERIFY(guard);
    QVERIFY(page->usernameField()->text().isEmpty());
    QCOMPARE(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/"));
}

void TestSignIn::registerButtonFollowsTheForm() {
    LoginPage* login = loginPage();
    QPushButton* link = nullptr;
    for (QPushButton* b : login->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("立即注册"))
            link = b;
    QVERIFY(link);
    link->click();
    auto* page = qobject_cast<RegisterPage*>(m_fx->app->context().navigator->currentPage());
    QVERIFY(page);
    QTest::keyClicks(page->usernameField()->lineEdit(), QStringLiteral("new_user"));
    QCOMPARE(page->usernameField()->errorText(), QStringLiteral("用户名必须是6-16位字母或数字"));
    QTest::keyClick(page->usernameField()->lineEdit(), Qt::Key_Home);
    page->usernameField()->lineEdit()->clear();
    QTest::keyClicks(page->usernameField()->lineEdit(), QStringLiteral("newuser1"));
    QVERIFY(page->usernameField()->errorText().isEmpty());
    QTest::keyClicks(page->passwordField()->lineEdit(), QStringLiteral("abc123"));
    QCOMPARE(page->strengthLabel()->text(), QStringLiteral("强度: 中"));
    QTest::keyClicks(page->confirmField()->lineEdit(), QStringLiteral("abc12"));
    QCOMPARE(page->confirmField()->errorText(), QStringLiteral("两次输入的密码不一致"));
    page->termsBox()->setChecked(true);
    QVERIFY(!page->registerButton()->isEnabled());
    QTest::keyClicks(page->confirmField()->lineEdit(), QStringLiteral("3"));
    QVERIFY(page->registerButton()->isEnabled());
    page->termsBox()->setChecked(false);
    QVERIFY(!page->registerButton()->isEnabled());
    page->termsBox()->setChecked(true);
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/scripts"),
                              10000);
    QCOMPARE(m_fx->auth->state().user->username, QStringLiteral("newuser1"));
}

QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"
