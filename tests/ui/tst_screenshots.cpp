#include "LayoutChecks.h"
#include "UiFixture.h"

#include "ui/account/CaptchaInputField.h"
#include "ui/account/ForgotPasswordDialog.h"
#include "ui/kit/AppTextField.h"
#include "ui/kit/Theme.h"
#include "ui/pages/LoginPage.h"
#include "ui/pages/RegisterPage.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/Navigator.h"
#include "ui/shell/ProfileMenu.h"
#include "ui/shell/TopBar.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tarnwick;

// Renders the real screens offscreen in the light and the dark theme, and checks each picture: no text
// cut off, no bitmap scaled up. CTest runs it at 100 % and again under QT_SCALE_FACTOR 1.25, 1.5 and 2,
// where the whole client is laid out and painted at that scale as on a HiDPI screen; those pictures are
// named <screen>@<scale>x.png. At 100 % the light pictures of the sign-in page and the main frame go to
// TARNWICK_SCREENSHOT_DIR when it is set (the README's screenshots), everything else next to the test.
class TestScreenshots : public QObject {
    Q_OBJECT
private slots:
    void signInAndMainFrame();
    void accountScreens();

private:
    QString save(QWidget* window, const QString& name, bool primary);
};

QString TestScreenshots::save(QWidget* window, const QString& name, bool primary) {
    const qreal ratio = window->devicePixelRatioF();
    const bool scaled = !qFuzzyCompare(ratio, 1.0);
    const QString dir = qEnvironmentVariableIsSet("TARNWICK_SCREENSHOT_DIR") && primary && !scaled
                            ? qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR")
                            : QDir::currentPath();
    QDir().mkpath(dir);
    const QString file =
        scaled ? QString(name).replace(QStringLiteral(".png"), QStringLiteral("@%1x.png").arg(ratio)) : name;
    const QString path = QDir(dir).filePath(file);
    // Let the layouts settle after the last resize before painting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    const QStringList clipped = test::clippedTexts(window);
    const QStringList blurry = test::blurryPictures(window);
    if (!clipped.isEmpty() || !blurry.isEmpty()) {
        qWarning().noquote() << file << "clipped:" << clipped.join(QStringLiteral("; "))
                             << "blurry:" << blurry.join(QStringLiteral("; "));
        return {};
    }
    const QPixmap picture = window->grab();
    if (!picture.save(path) || !qFuzzyCompare(picture.devicePixelRatio(), ratio))
        return {};
    return path;
}

void TestScreenshots::signInAndMainFrame() {
    test::UiFixture fx;
    QString error;
    QVERIFY2(fx.start(&error), qPrintable(error));
    fx.launch();
    QWidget* window = fx.app->window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->resize(1100, 750);
    auto* login = qobject_cast<LoginPage*>(fx.app->context().navigator->currentPage());
    QVERIFY(login);
    login->usernameField()->setText(QStringLiteral("demo2026"));
    Theme::instance().setDark(false);
    QVERIFY(!save(window, QStringLiteral("login.png"), true).isEmpty());
    Theme::instance().setDark(true);
    QTRY_VERIFY(!window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
    QVERIFY(!save(window, QStringLiteral("login-dark.png"), false).isEmpty());
    window->resize(820, 750);
    QVERIFY(!save(window, QStringLiteral("login-narrow-dark.png"), false).isEmpty());
    Theme::instance().setDark(false);
    QTRY_VERIFY(!window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
    QVERIFY(!save(window, QStringLiteral("login-narrow.png"), false).isEmpty());

    window->resize(1100, 750);
    fx.app->context().navigator->push(QStringLiteral("/register"));
    auto* signUp = qobject_cast<RegisterPage*>(fx.app->context().navigator->currentPage());
    QVERIFY(signUp);
    signUp->usernameField()->setText(QStringLiteral("newuser1"));
    signUp->passwordField()->setText(QStringLiteral("Abc123!xyz"));
    emit signUp->passwordField()->textEdited(QStringLiteral("Abc123!xyz"));
    signUp->confirmField()->setText(QStringLiteral("Abc123!"));
    emit signUp->confirmField()->textEdited(QStringLiteral("Abc123!"));
    QVERIFY(!save(window, QStringLiteral("register.png"), false).isEmpty());
    Theme::instance().setDark(true);
    QTRY_VERIFY(!window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
    QVERIFY(!save(window, QStringLiteral("register-dark.png"), false).isEmpty());
    Theme::instance().setDark(false);
    fx.app->context().navigator->pop();

    login->passwordField()->setText(QStringLiteral("xingsuo123"));
    login->submit();
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShell*>(fx.app->context().navigator->currentPage()), 10000);
    window->resize(1200, 780);
    QTRY_VERIFY(!window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
    QVERIFY(!save(window, QStringLiteral("main.png"), true).isEmpty());
    Theme::instance().setDark(true);
    QTRY_VERIFY(!window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
    QVERIFY(!save(window, QStringLiteral("main-dark.png"), false).isEmpty());
    Theme::instance().setDark(false);
}

// The password-reset dialog and the profile page (with its menu), in the light and the dark theme.
void TestScreenshots::accountScreens() {
    test::UiFixture fx;
    QString error;
    QVERIFY2(fx.start(&error), qPrintable(error));
    fx.launch();
    QWidget* window = fx.app->window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->resize(1100, 750);
    for (const bool dark : {false, true}) {
        Theme::instance().setDark(dark);
        QTRY_VERIFY(!window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
        const QString suffix = dark ? QStringLiteral("-dark") : QString();
        auto* login = qobject_cast<LoginPage*>(fx.app->context().navigator->currentPage());
        QVERIFY(login);
        auto* reset = ForgotPasswordDialog::showForgotPasswordDialog(window, *fx.repository, *fx.captchaApi);
        reset->methodButton(ResetMethod::phone)->click();
        reset->phoneField()->setText(QStringLiteral("13812345678"));
        QTRY_VERIFY_WITH_TIMEOUT(reset->captchaField()->hasPicture(), 10000);
        QVERIFY(!save(window, QStringLiteral("password-reset%1.png").arg(suffix), true).isEmpty());
        reset->done(0);
        QCoreApplication::processEvents();

        login->usernameField()->setText(QStringLiteral("demo2026"));
        login->passwordField()->setText(QStringLiteral("xingsuo123"));
        login->submit();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShell*>(fx.app->context().navigator->currentPage()), 10000);
        window->resize(1200, 780);
        fx.app->context().navigator->replace(QStringLiteral("/profile"));
        auto* shell = qobject_cast<MainShell*>(fx.app->context().navigator->currentPage());
        QVERIFY(!save(window, QStringLiteral("profile%1.png").arg(suffix), true).isEmpty());
        shell->topBar()->profileButton()->click();
        QVERIFY(!save(window, QStringLiteral("profile-menu%1.png").arg(suffix), false).isEmpty());
        window->findChild<ProfileMenu*>()->close();
        QTRY_VERIFY_WITH_TIMEOUT(fx.auth->state().user && !fx.auth->state().isLoading(), 10000);
        QCoro::waitFor(fx.auth->logout());
        fx.app->context().navigator->resetTo(QStringLiteral("/"));
        window->resize(1100, 750);
    }
    Theme::instance().setDark(false);
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
