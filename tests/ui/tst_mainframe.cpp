/*
 * Drives the real client window from sign-in to shutdown and checks the frame around the pages:
 * routing, sidebar, top bar, dialogs, tray and accessibility. Before each test a fresh UiFixture
 * is started and signed in through the login page, so a test begins with a MainShell as the
 * navigator's current page. Tests act through mouse clicks or the navigator, then read the result
 * from the widgets, the fixture's preferences, its exit codes or the list of opened links. Most of
 * the client answers through the event loop, so waits with a time-out stand wherever a result may
 * come later.
 */
#include "LayoutChecks.h"
#include "UiFixture.h"

#include "ui/dialogs/CloseConfirmDialog.h"
#include "ui/dialogs/CustomerServiceDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/VersionDialog.h"
#include "ui/kit/AppTextField.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/LoginPage.h"
#include "ui/shell/LinkOpener.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Navigator.h"
#include "ui/shell/RouteTable.h"
#include "ui/shell/Sidebar.h"
#include "ui/shell/TopBar.h"
#include "ui/shell/TrayService.h"
#include "ui/shell/WindowStateListener.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>

using namespace tarnwick;

// Qt Test runs initTestCase once, and init and cleanup around each test function and each data
// row, so no test sees the client of another.
class TestMainFrame : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyRouteShowsItsPage();
    void routeTableRefusesNamesTheRoutesDoNotKnow();
    void sidebarReplacesTheRoute();
    // Qt Test pairs this with the test of the same name by the _data suffix; renaming one means
    // renaming both.
    void sidebarHighlightsOnlyTheDestinationOfThePage_data();
    void sidebarHighlightsOnlyTheDestinationOfThePage();
    void settingsLinksOpenTheConfiguredPages();
    void customerServiceShowsTheConfiguration();
    void versionDialogShowsTheVersion();
    void closeDialogChoiceIsRememberedAndApplied();
    void closeWithoutRememberingAsksAgain();
    void withoutATrayMinimiseToTrayMinimises();
    void doubleClickOnTheTopBarMaximises();
    void signOutReturnsToTheLoginMode();
    void everyControlHasAnAccessibleName();
    void noTextIsClippedInTheFrameOrItsDialogs();

private:
    // Null while the current page is not a frame, as on the login page. Ask again after navigation
    // instead of keeping the pointer, because a route change may put another frame in place.
    MainShell* shell() const;
    void clickButton(QWidget* root, const QString& text);

    std::unique_ptr<test::UiFixture> m_fx;
    // Links passed to the replaced opener, in click order.
    QList<QUrl> m_opened;
};

void TestMainFrame::initTestCase() {
    // The opener is set once for the whole run and keeps appending to the same list. init
    // therefore empties it, otherwise the checks for exactly one link would count those of earlier
    // tests.
    LinkOpener::setOpener([this](const QUrl& url) {
        m_opened << url;
        return true;
    });
}

void TestMainFrame::init() {
    m_opened.clear();
    m_fx = std::make_unique<test::UiFixture>();
    QString error;
    // A failed check in init makes Qt Test skip the test function, so no test runs against a
    // client that did not start.
    QVERIFY2(m_fx->start(&error), qPrintable(error));
    m_fx->launch();
    QVERIFY(QTest::qWaitForWindowExposed(m_fx->app->window()));
    // Without a session the client has to come up on the login page; the fields used next belong
    // to it.
    auto* login = qobject_cast<LoginPage*>(m_fx->app->context().navigator->currentPage());
    QVERIFY(login);
    login->usernameField()->setText(QStringLiteral("demo2026"));
    login->passwordField()->setText(QStringLiteral("xingsuo123"));
    login->submit();
    // Signing in finishes later. shell() stays null until the navigator shows the frame, which
    // makes it the signal that the tests may begin.
    QTRY_VERIFY_WITH_TIMEOUT(shell() != nullptr, 10000);
}

void TestMainFrame::cleanup() {
    // The toast is reached through a static call and not through the fixture, so it is dismissed
    // while the client still exists.
    ToastHelper::dismiss();
    m_fx.reset();
}

MainShell* TestMainFrame::shell() const {
    return qobject_cast<MainShell*>(m_fx->app->context().navigator->currentPage());
}

// Clicks the first visible button whose text matches exactly. The root must not be null. QFAIL
// returns from this helper only, so after a miss the caller runs on with the test already marked
// as failed.
void TestMainFrame::clickButton(QWidget* root, const QString& text) {
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button ") + text));
}

void TestMainFrame::everyRouteShowsItsPage() {
    // The running client's navigator, through the one route table: every route name shows its own
    // page (never the sign-in fallback), signed-in routes inside the frame with the sidebar following.
    Navigator* navigator = m_fx->app->context().navigator;
    QCOMPARE(RouteConfig::routeNames().first(), QStringLiteral("/"));
    // Inner pages by address: two routes sharing one page object would be caught at the second.
    QSet<QWidget*> seen;
    for (const QString& name : RouteConfig::routeNames()) {
        QVERIFY2(m_fx->app->routes().hasPage(name), qPrintable(name));
        // Each route gets an argument, so pages that need one have it and the others must cope
        // with it.
        navigator->push(name, QStringLiteral("a-42"));
        QCOMPARE(navigator->currentRoute(), name);
        QWidget* top = navigator->currentPage();
        QVERIFY(top);
        // The screen decides what is expected: sign-in and registration stand alone and skip the
        // frame checks, everything else must sit inside a MainShell.
        const Screen screen = RouteConfig::generateRoute({name, {}}).screen;
        if (screen == Screen::Login) {
            QVERIFY(qobject_cast<LoginPage*>(top));
            continue;
        }
        QVERIFY2(!qobject_cast<LoginPage*>(top), qPrintable(name));
        if (screen == Screen::Register) {
            QCOMPARE(top->objectName(), QStringLiteral("RegisterPage"));
            continue;
        }
        auto* frame = qobject_cast<MainShell*>(top);
        QVERIFY2(frame && frame->page(), qPrintable(name));
        // The fallback could also hide inside a frame, where the check on the outer page would
        // miss it.
        QVERIFY(!qobject_cast<LoginPage*>(frame->page()));
        QCOMPARE(frame->sidebar()->selectedIndex(), MainShell::indexForRoute(name));
        QVERIFY(!seen.contains(frame->page()));
        seen.insert(frame->page());
    }
    // Names outside the table, also in another letter case, show the sign-in page.
    for (const QString& name : {QStringLiteral("/nowhere"), QStringLiteral("/Scripts")}) {
        navigator->push(name);
        QVERIFY2(qobject_cast<LoginPage*>(navigator->currentPage()), qPrintable(name));
    }
}

void TestMainFrame::routeTableRefusesNamesTheRoutesDoNotKnow() {
    RouteTable& routes = m_fx->app->routes();
    const auto builder = [](AppContext&, const QVariant&) -> QWidget* { return new QWidget; };
    // Only names already in the route list may get a page. The second call differs from a known
    // route in letter case alone, so it shows that matching is case-sensitive.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, routes.setPage(QStringLiteral("/shop"), builder, true));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             routes.setPage(QStringLiteral("/SCRIPTS"), builder, true));
    QVariant seenArgument;
    // A known name accepts a new builder in place of its page. This one records what the navigator
    // passes on, so the argument can be followed from push to builder.
    routes.setPage(
        QStringLiteral("/scripts/purchase"),
        [&seenArgument](AppContext&, const QVariant& argument) -> QWidget* {
            seenArgument = argument;
            return new QWidget;
        },
        true);
    m_fx->app->context().navigator->push(QStringLiteral("/scripts/purchase"), QStringLiteral("a-7"));
    QCOMPARE(RouteTable::textArgument(seenArgument), QStringLiteral("a-7"));
    // A number is not turned into text: 42 gives an empty string, not "42". The changed result
    // also shows that pushing the same route again runs the builder again.
    m_fx->app->context().navigator->push(QStringLiteral("/scripts/purchase"), 42);
    QCOMPARE(RouteTable::textArgument(seenArgument), QString());
}

void TestMainFrame::sidebarReplacesTheRoute() {
    Navigator* navigator = m_fx->app->context().navigator;
    QCOMPARE(shell()->sidebar()->selectedIndex(), 0);
    // A QPointer becomes null when its object is deleted, so the comparison below fails if
    // clicking the current destination rebuilds the frame.
    QPointer<MainShell> before = shell();
    QTest::mouseClick(shell()->sidebar()->item(0), Qt::LeftButton);
    QCOMPARE(navigator->currentRoute(), QStringLiteral("/scripts"));
    QCOMPARE(shell(), before.data());

    QTest::mouseClick(shell()->sidebar()->item(1), Qt::LeftButton);
    QCOMPARE(navigator->currentRoute(), QStringLiteral("/my-scripts"));
    QCOMPARE(shell()->sidebar()->selectedIndex(), 1);
    QTest::mouseClick(shell()->sidebar()->item(2), Qt::LeftButton);
    QCOMPARE(navigator->currentRoute(), QStringLiteral("/membership"));
    // Two clicks leave one entry because each replaces the route; pushing would have left the
    // earlier ones beneath, and pop would have had something to return to.
    QCOMPARE(navigator->history(), QStringList{QStringLiteral("/membership")});
    QVERIFY(!navigator->pop());
}

void TestMainFrame::sidebarHighlightsOnlyTheDestinationOfThePage_data() {
    QTest::addColumn<QString>("route");
    // No tile has the index -1, so such a row expects all three tiles unselected. For
    // "/combo-purchase" with 2, tiles 0 and 1 must be off and tile 2 on.
    QTest::addColumn<int>("highlighted"); // -1: none
    QTest::newRow("store") << QStringLiteral("/scripts") << 0;
    QTest::newRow("buying an assistant") << QStringLiteral("/scripts/purchase") << 0;
    QTest::newRow("my assistants") << QStringLiteral("/my-scripts") << 1;
    QTest::newRow("membership") << QStringLiteral("/membership") << 2;
    QTest::newRow("membership with an assistant") << QStringLiteral("/combo-purchase") << 2;
    QTest::newRow("profile") << QStringLiteral("/profile") << -1;
    QTest::newRow("feedback") << QStringLiteral("/feedback") << -1;
}

void TestMainFrame::sidebarHighlightsOnlyTheDestinationOfThePage() {
    QFETCH(QString, route);
    QFETCH(int, highlighted);
    Navigator* navigator = m_fx->app->context().navigator;
    navigator->replace(route, QStringLiteral("a-42"));
    Sidebar* sidebar = shell()->sidebar();
    for (int i = 0; i < 3; ++i) {
        QToolButton* tile = sidebar->item(i);
        QCOMPARE(tile->property("selected").toBool(), i == highlighted);
    }
    // Every destination leads away from a page of its own, 辅助库 included.
    QTest::mouseClick(sidebar->item(0), Qt::LeftButton);
    QCOMPARE(navigator->currentRoute(), QStringLiteral("/scripts"));
    QCOMPARE(shell()->sidebar()->selectedIndex(), 0);
}

void TestMainFrame::settingsLinksOpenTheConfiguredPages() {
    QTest::mouseClick(shell()->topBar()->settingsButton(), Qt::LeftButton);
    auto* dialog = m_fx->app->window()->findChild<SettingsDialog*>();
    QVERIFY(dialog);
    // The link's address comes from the configuration, so the click waits until that has loaded.
    QTRY_VERIFY_WITH_TIMEOUT(!m_fx->config->state().isPending(), 10000);
    clickButton(dialog, QStringLiteral("隐私政策"));
    QCOMPARE(m_opened.size(), 1);
    // Only the path is compared, which keeps the test independent of the server's host and port.
    QCOMPARE(m_opened.first().path(), QStringLiteral("/legal/privacy"));
    QTRY_VERIFY(m_fx->app->window()->findChild<SettingsDialog*>() == nullptr);
}

void TestMainFrame::customerServiceShowsTheConfiguration() {
    QTest::mouseClick(shell()->topBar()->customerServiceButton(), Qt::LeftButton);
    auto* dialog = m_fx->app->window()->findChild<CustomerServiceDialog*>();
    QVERIFY(dialog);
    // The label is missing until the configuration has arrived, so its appearance marks the end of
    // loading.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QLabel*>(QStringLiteral("CustomerServiceText")) != nullptr,
                             10000);
    QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("CustomerServiceText"))
                ->text()
                .contains(QStringLiteral("工作时间")));
    auto* link = dialog->findChild<QPushButton*>(QStringLiteral("CustomerServiceLink"));
    QVERIFY(link);
    QCOMPARE(link->text(), QStringLiteral("联系在线客服"));
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().path(), QStringLiteral("/support"));
}

void TestMainFrame::versionDialogShowsTheVersion() {
    QTest::mouseClick(shell()->topBar()->settingsButton(), Qt::LeftButton);
    clickButton(m_fx->app->window()->findChild<SettingsDialog*>(), QStringLiteral("版本信息"));
    auto* dialog = m_fx->app->window()->findChild<VersionDialog*>();
    QVERIFY(dialog);
    auto* version = dialog->findChild<QLabel*>(QStringLiteral("VersionText"));
    QCOMPARE(version->text(), QStringLiteral("版本 ") + VersionDialog::displayVersion());
    clickButton(dialog, QStringLiteral("确定"));
    QTRY_VERIFY(m_fx->app->window()->findChild<VersionDialog*>() == nullptr);
}

void TestMainFrame::closeDialogChoiceIsRememberedAndApplied() {
    QTest::mouseClick(shell()->topBar()->closeButton(), Qt::LeftButton);
    auto* dialog = m_fx->app->window()->findChild<CloseConfirmDialog*>();
    QVERIFY(dialog);
    dialog->rememberBox()->setChecked(true);
    clickButton(dialog, QStringLiteral("最小化到托盘"));
    QTRY_VERIFY(!m_fx->app->window()->isVisible());
    // Hiding to the tray must leave the client running.
    QVERIFY(m_fx->exitCodes.isEmpty());

    m_fx->app->context().tray->showWindow();
    QVERIFY(m_fx->app->window()->isVisible());
    // With the choice remembered, this click hides the window with nobody answering a dialog.
    QTest::mouseClick(shell()->topBar()->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!m_fx->app->window()->isVisible());
    QTRY_VERIFY(m_fx->app->window()->findChild<CloseConfirmDialog*>() == nullptr);
    QCOMPARE(m_fx->server.preferences.getString(QStringLiteral("close_behavior")),
             QStringLiteral("minimizeToTray"));

    // A remembered "exit" ends the client through the one shutdown path, once.
    m_fx->server.preferences.setString(QStringLiteral("close_behavior"), QStringLiteral("exit"));
    m_fx->app->context().tray->showWindow();
    QTest::mouseClick(shell()->topBar()->closeButton(), Qt::LeftButton);
    QTRY_COMPARE(m_fx->exitCodes, QList<int>{0});
    // A second request must add nothing: the list stays at a single 0.
    m_fx->app->context().shutdown->requestShutdown();
    QCOMPARE(m_fx->exitCodes, QList<int>{0});
}

void TestMainFrame::closeWithoutRememberingAsksAgain() {
    QTest::mouseClick(shell()->topBar()->closeButton(), Qt::LeftButton);
    // The remember box is left alone here, so the choice applies to this close only.
    clickButton(m_fx->app->window()->findChild<CloseConfirmDialog*>(), QStringLiteral("最小化到托盘"));
    QTRY_VERIFY(!m_fx->app->window()->isVisible());
    m_fx->app->context().tray->showWindow();
    QTest::mouseClick(shell()->topBar()->closeButton(), Qt::LeftButton);
    QVERIFY(m_fx->app->window()->findChild<CloseConfirmDialog*>());
}

void TestMainFrame::withoutATrayMinimiseToTrayMinimises() {
    // The check belongs to this fixture's tray service and goes with it.
    m_fx->app->context().tray->setAvailabilityCheck([] { return false; });
    // Both values are needed to skip the dialog: the flag that a choice was remembered, and the
    // choice itself.
    m_fx->server.preferences.setBool(QStringLiteral("remember_close_choice"), true);
    m_fx->server.preferences.setString(QStringLiteral("close_behavior"), QStringLiteral("minimizeToTray"));
    QTest::mouseClick(shell()->topBar()->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(m_fx->app->window()->isMinimized());
    // Qt counts a minimised window as visible, which tells this result apart from hiding to the
    // tray.
    QVERIFY(m_fx->app->window()->isVisible());
    QVERIFY(m_fx->exitCodes.isEmpty());
}

void TestMainFrame::doubleClickOnTheTopBarMaximises() {
    int moves = 0;
    // The starter is static and refers to a local counter, so the last line clears it before the
    // counter goes out of scope.
    MainWindow::setMoveStarter([&moves](QWidget*) { ++moves; });
    TopBar* bar = shell()->topBar();
    const QPoint empty(bar->width() / 2, bar->height() / 2);
    // A child widget at this point would receive the double click instead of the bar.
    QVERIFY(!bar->childAt(empty));
    QVERIFY(!m_fx->app->window()->isMaximized());
    QTest::mouseDClick(bar, Qt::LeftButton, {}, empty);
    QTRY_VERIFY(m_fx->app->window()->isMaximized());
    QTest::mouseDClick(bar, Qt::LeftButton, {}, empty);
    QTRY_VERIFY(!m_fx->app->window()->isMaximized());
    // The presses within a double click must not begin a window move.
    QCOMPARE(moves, 0);
    MainWindow::setMoveStarter({});
}

void TestMainFrame::signOutReturnsToTheLoginMode() {
    shell()->topBar()->signOut();
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->app->context().navigator->currentRoute(), QStringLiteral("/"), 10000);
    QCOMPARE(m_fx->app->context().windowState->mode(), QStringLiteral("login"));
    // A depth of 1 means no signed-in page remains beneath the login page to go back to.
    QCOMPARE(m_fx->app->context().navigator->depth(), 1);
    QVERIFY(!m_fx->auth->state().isAuthenticated());
}

void TestMainFrame::everyControlHasAnAccessibleName() {
    const auto check = [](QWidget* root) {
        for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
            // Buttons hidden within the root are skipped. A button may be named by its own text,
            // but a line edit needs an explicit name, and line edits are checked even when hidden.
            if (button->isVisibleTo(root))
                QVERIFY2(!button->accessibleName().isEmpty() || !button->text().isEmpty(),
                         qPrintable(button->objectName() + QLatin1Char(' ') + button->toolTip()));
        }
        for (QLineEdit* edit : root->findChildren<QLineEdit*>())
            QVERIFY2(!edit->accessibleName().isEmpty(), qPrintable(edit->placeholderText()));
    };
    check(m_fx->app->window());
    QCOMPARE(shell()->topBar()->settingsButton()->accessibleName(), QStringLiteral("设置"));
    // Signing out brings up the login page, so its controls go through the same check.
    shell()->topBar()->signOut();
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<LoginPage*>(m_fx->app->context().navigator->currentPage()), 10000);
    check(m_fx->app->window());
}

void TestMainFrame::noTextIsClippedInTheFrameOrItsDialogs() {
    QWidget* window = m_fx->app->window();
    // One narrow and one wide layout, at the same height.
    for (const int width : {800, 1400}) {
        window->resize(width, 750);
        QStringList clipped = test::clippedTexts(window);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
        for (QToolButton* opener :
             {shell()->topBar()->settingsButton(), shell()->topBar()->customerServiceButton()}) {
            QTest::mouseClick(opener, Qt::LeftButton);
            QTRY_VERIFY(window->findChild<OverlayDialog*>());
            auto* dialog = window->findChild<OverlayDialog*>();
            // Dialog content may still be loading or being laid out, so clipping is retried and
            // not judged at once.
            QTRY_VERIFY_WITH_TIMEOUT(test::clippedTexts(dialog).isEmpty(), 5000);
            dialog->done(0);
            // The lookup is by the common base class, so the old dialog must be gone before the
            // next opens, or it could be found in its place.
            QTRY_VERIFY(!window->findChild<OverlayDialog*>());
        }
        shell()->topBar()->showVersionDialog();
        QVERIFY(window->findChild<VersionDialog*>());
        clipped = test::clippedTexts(window->findChild<VersionDialog*>());
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
        window->findChild<VersionDialog*>()->done(0);
        QTRY_VERIFY(!window->findChild<OverlayDialog*>());
    }
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QTEST_MAIN(TestMainFrame)
#include "tst_mainframe.moc"
