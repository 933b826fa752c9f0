/*
 * Starts a real client against a dev server, walks it to each screen through its own widgets, and
 * hands every state to one helper that settles the layout, checks it, paints it and writes the
 * PNG. An empty path from that helper is the only failure signal, so callers wrap it in QVERIFY.
 * The theme is a process-wide singleton, and each test sets it back to light at its end. Where a
 * test flips the main window's theme before a picture, it first waits for the transition widget to
 * go, because the widget would be painted too. The tray test needs no server and uses a bare
 * widget.
 */
#include "LayoutChecks.h"
#include "UiFixture.h"

#include "ui/account/CaptchaInputField.h"
#include "ui/account/ForgotPasswordDialog.h"
#include "ui/account/VerificationCodeDialog.h"
#include "ui/kit/AppTextField.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/LoginPage.h"
#include "ui/pages/RegisterPage.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/Navigator.h"
#include "ui/shell/ProfileMenu.h"
#include "ui/shell/TopBar.h"
#include "ui/shell/TrayService.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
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
    void codeStepsAndChangedNumber();
    void trayMenuWhileAnAssistantRuns();

private:
    // Returns the path of the written PNG, or an empty string when a layout check, the write or
    // the scale check failed. The tests pass primary as true for login.png and, in both themes,
    // for the password-reset and profile pictures.
    QString save(QWidget* window, const QString& name, bool primary);
};

QString TestScreenshots::save(QWidget* window, const QString& name, bool primary) {
    const qreal ratio = window->devicePixelRatioF();
    // Compared with a tolerance because the ratio is a floating-point number; 1.0 means an
    // unscaled run.
    const bool scaled = !qFuzzyCompare(ratio, 1.0);
    // All three conditions must hold, so a scaled run never writes into the configured directory,
    // not even for a primary picture.
    const QString dir = qEnvironmentVariableIsSet("TARNWICK_SCREENSHOT_DIR") && primary && !scaled
                            ? qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR")
                            : QDir::currentPath();
    QDir().mkpath(dir);
    const QString file =
        scaled ? QString(name).replace(QStringLiteral(".png"), QStringLiteral("@%1x.png").arg(ratio)) : name;
    const QString path = QDir(dir).filePath(file);
    // Let the layouts settle after the last resize before painting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The call above delivers layout requests only; this one handles what those layouts posted in
    // turn.
    QCoreApplication::processEvents();
    const QStringList clipped = test::clippedTexts(window);
    const QStringList blurry = test::blurryPictures(window);
    // Checked before painting, so a window with a finding leaves no new picture behind. The
    // warning names the offending items because the caller sees nothing but an empty string.
    if (!clipped.isEmpty() || !blurry.isEmpty()) {
        qWarning().noquote() << file << "clipped:" << clipped.join(QStringLiteral("; "))
                             << "blurry:" << blurry.join(QStringLiteral("; "));
        return {};
    }
    const QPixmap picture = window->grab();
    // The ratio is compared as well, so a picture painted at another scale than the window's does
    // not pass.
    if (!picture.save(path) || !qFuzzyCompare(picture.devicePixelRatio(), ratio))
        return {};
    return path;
}

// One client serves the whole sequence: sign-in page wide and narrow, registration page, then the
// main frame. The login pointer is used again after the registration page is popped, so the
// sign-in page has to survive underneath it.
void TestScreenshots::signInAndMainFrame() {
    test::UiFixture fx;
    QString error;
    QVERIFY2(fx.start(&error), qPrintable(error));
    fx.launch();
    QWidget* window = fx.app->window();
    // The window has to be on screen before the first picture is taken.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->resize(1100, 750);
    auto* login = qobject_cast<LoginPage*>(fx.app->context().navigator->currentPage());
    QVERIFY(login);
    login->usernameField()->setText(QStringLiteral("demo2026"));
    // Set rather than assumed, since the singleton keeps whatever theme was last set.
    Theme::instance().setDark(false);
    QVERIFY(!save(window, QStringLiteral("login.png"), true).isEmpty());
    Theme::instance().setDark(true);
    // The transition widget is a child of the window and is found by name; once it is gone, the
    // picture shows the new theme alone.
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
    // A QLineEdit does not send textEdited for setText(), so the field's signal is emitted by hand
    // to make the page react as it does to typing.
    emit signUp->passwordField()->textEdited(QStringLiteral("Abc123!xyz"));
    // Differs from the password on purpose, so that the form is painted with two entries that do
    // not match.
    signUp->confirmField()->setText(QStringLiteral("Abc123!"));
    emit signUp->confirmField()->textEdited(QStringLiteral("Abc123!"));
    QVERIFY(!save(window, QStringLiteral("register.png"), false).isEmpty());
    Theme::instance().setDark(true);
    QTRY_VERIFY(!window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
    QVERIFY(!save(window, QStringLiteral("register-dark.png"), false).isEmpty());
    // No wait is needed here, because the next picture is taken only after the wait that follows
    // the sign-in.
    Theme::instance().setDark(false);
    fx.app->context().navigator->pop();

    login->passwordField()->setText(QStringLiteral("xingsuo123"));
    login->submit();
    // The cast stays null until the server has answered and the shell is the current page, hence
    // the longer limit.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShell*>(fx.app->context().navigator->currentPage()), 10000);
    window->resize(1200, 780);
    QTRY_VERIFY(!window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
    QVERIFY(!save(window, QStringLiteral("main.png"), false).isEmpty());
    Theme::instance().setDark(true);
    QTRY_VERIFY(!window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
    QVERIFY(!save(window, QStringLiteral("main-dark.png"), false).isEmpty());
    Theme::instance().setDark(false);
}

// The password-reset dialog and the profile page (with its menu), in the light and the dark theme.
void TestScreenshots::accountScreens() {
    // Each round of the loop runs the whole journey in one theme and must end where it began:
    // signed out, on the sign-in route, at 1100 x 750. The next round relies on that when it casts
    // the current page to LoginPage.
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
        QTest::mouseClick(reset->methodButton(ResetMethod::phone), Qt::LeftButton);
        reset->phoneField()->setText(QStringLiteral("13812345678"));
        // The captcha picture arrives from the server; a picture taken earlier would show the
        // dialog without it.
        QTRY_VERIFY_WITH_TIMEOUT(reset->captchaField()->hasPicture(), 10000);
        QVERIFY(!save(window, QStringLiteral("password-reset%1.png").arg(suffix), true).isEmpty());
        reset->done(0);
        // Lets the events posted by closing the dialog run before the form beneath it is used.
        QCoreApplication::processEvents();

        login->usernameField()->setText(QStringLiteral("demo2026"));
        login->passwordField()->setText(QStringLiteral("xingsuo123"));
        login->submit();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShell*>(fx.app->context().navigator->currentPage()), 10000);
        window->resize(1200, 780);
        fx.app->context().navigator->replace(QStringLiteral("/profile"));
        // Looked up after the route was replaced, so the pointer belongs to the page that is
        // current now.
        auto* shell = qobject_cast<MainShell*>(fx.app->context().navigator->currentPage());
        QVERIFY(!save(window, QStringLiteral("profile%1.png").arg(suffix), true).isEmpty());
        QTest::mouseClick(shell->topBar()->profileButton(), Qt::LeftButton);
        QVERIFY(!save(window, QStringLiteral("profile-menu%1.png").arg(suffix), false).isEmpty());
        // Closed here so that the open menu does not carry over into the next round's pictures.
        window->findChild<ProfileMenu*>()->close();
        // The logout starts only from a settled state: a user is present and no request is
        // running.
        QTRY_VERIFY_WITH_TIMEOUT(fx.auth->state().user && !fx.auth->state().isLoading(), 10000);
        // Runs an event loop until the logout coroutine has finished, so the route is reset after
        // the logout and not during it.
        QCoro::waitFor(fx.auth->logout());
        fx.app->context().navigator->resetTo(QStringLiteral("/"));
        window->resize(1100, 750);
    }
    Theme::instance().setDark(false);
}

// The code steps of the password reset and the phone binding, with the captcha of a resend, and the
// profile of a user whose bound number the client cannot use, in the light and the dark theme.
void TestScreenshots::codeStepsAndChangedNumber() {
    // Declared before the fixture and therefore destroyed after it, so the seed file exists as
    // long as the server does.
    QTemporaryDir seedDir;
    devserver::DevServerOptions options;
    options.seedFile =
        test::seedWithPhone(seedDir.path(), QStringLiteral("demo2026"), QStringLiteral("+442071234567"));
    // An empty name means that no seed file could be written.
    QVERIFY(!options.seedFile.isEmpty());
    test::UiFixture fx(options);
    QString error;
    QVERIFY2(fx.start(&error), qPrintable(error));
    fx.launch();
    QWidget* window = fx.app->window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->resize(1100, 750);
    // The name carries a %1 for the theme: password-reset-code%1.png gives password-reset-code.png
    // and password-reset-code-dark.png. It ends in light, and the wait in the next call's first
    // round also covers the fade back.
    const auto bothThemes = [this, window](const QString& name) {
        for (const bool dark : {false, true}) {
            Theme::instance().setDark(dark);
            QTRY_VERIFY(!window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
            QVERIFY(!save(window, name.arg(dark ? QStringLiteral("-dark") : QString()), false).isEmpty());
        }
        Theme::instance().setDark(false);
    };

    auto* reset = ForgotPasswordDialog::showForgotPasswordDialog(window, *fx.repository, *fx.captchaApi);
    QTest::mouseClick(reset->methodButton(ResetMethod::phone), Qt::LeftButton);
    // The id must be there first, as the server is asked for the answer by this id.
    QTRY_VERIFY_WITH_TIMEOUT(!reset->flow().captchaId().isEmpty(), 10000);
    reset->phoneField()->setText(QStringLiteral("13800138001"));
    // The answer is read straight from the server object in this process, not from the picture.
    reset->captchaField()->field()->setText(fx.server.server.captchaAnswer(reset->flow().captchaId()));
    QTest::mouseClick(reset->primaryButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(reset->flow().step(), PasswordResetFlow::Step::inputCode, 10000);
    // A resend needs a captcha of its own. The wait ends when the server knows an answer for the
    // flow's current id and the resend field has its picture.
    QTRY_VERIFY_WITH_TIMEOUT(!fx.server.server.captchaAnswer(reset->flow().captchaId()).isEmpty() &&
                                 reset->resendCaptchaField()->hasPicture(),
                             10000);
    // A toast left from sending the code would otherwise lie over the pictures.
    ToastHelper::dismiss();
    bothThemes(QStringLiteral("password-reset-code%1.png"));
    reset->done(0);
    QCoreApplication::processEvents();

    auto* login = qobject_cast<LoginPage*>(fx.app->context().navigator->currentPage());
    QVERIFY(login);
    login->usernameField()->setText(QStringLiteral("demo2026"));
    login->passwordField()->setText(QStringLiteral("xingsuo123"));
    login->submit();
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShell*>(fx.app->context().navigator->currentPage()), 10000);
    window->resize(1200, 780);
    fx.app->context().navigator->replace(QStringLiteral("/profile"));
    // The profile is painted only once the user is loaded, since the bound number comes with that
    // user.
    QTRY_VERIFY_WITH_TIMEOUT(fx.auth->state().user && !fx.auth->state().isLoading(), 10000);
    bothThemes(QStringLiteral("profile-other-number%1.png"));
    auto* shell = qobject_cast<MainShell*>(fx.app->context().navigator->currentPage());
    QTest::mouseClick(shell->topBar()->profileButton(), Qt::LeftButton);
    // The menu stays open through both themes, because its phone entry is clicked next.
    bothThemes(QStringLiteral("profile-menu-other-number%1.png"));
    auto* menu = window->findChild<ProfileMenu*>();
    QTest::mouseClick(menu->button(QStringLiteral("我的手机号")), Qt::LeftButton);
    auto* change = window->findChild<VerificationCodeDialog*>();
    QVERIFY(change);
    // This flow holds the id as an optional, so it is dereferenced only after the wait has seen a
    // value.
    QTRY_VERIFY_WITH_TIMEOUT(change->flow().captchaId().has_value(), 10000);
    change->targetField()->setText(QStringLiteral("13712345678"));
    change->captchaField()->field()->setText(fx.server.server.captchaAnswer(*change->flow().captchaId()));
    QTest::mouseClick(change->primaryButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(change->flow().step(), VerificationCodeFlow::Step::inputCode, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!fx.server.server.captchaAnswer(*change->flow().captchaId()).isEmpty() &&
                                 change->resendCaptchaField()->hasPicture(),
                             10000);
    ToastHelper::dismiss();
    bothThemes(QStringLiteral("change-phone-code%1.png"));
    change->done(0);
}

// The tray's menu while an assistant runs, headed by the assistant and its running time.
void TestScreenshots::trayMenuWhileAnAssistantRuns() {
    QWidget window;
    TrayService tray(&window, {});
    // The icon path does not exist, and initialize() is still expected to succeed.
    QVERIFY(tray.initialize(QStringLiteral("/nonexistent/logo.ico")));
    tray.updateRunningState(TrayRunningState{QStringLiteral("星尘采集助手"), 3725});
    QMenu* menu = tray.menu();
    for (const bool dark : {false, true}) {
        Theme::instance().setDark(dark);
        // popup() returns at once, unlike exec(), so the test can go on. The menu is a window of
        // its own, which is why it is waited for and painted in place of the main window.
        menu->popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QVERIFY(!save(menu, QStringLiteral("tray-menu%1.png").arg(dark ? QStringLiteral("-dark") : QString()),
                      false)
                     .isEmpty());
        // Hidden after each picture, so the menu is opened afresh under the next theme.
        menu->hide();
    }
    Theme::instance().setDark(false);
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
