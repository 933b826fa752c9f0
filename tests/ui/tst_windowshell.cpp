/*
 * Exercises the desktop window shell with Qt Test: saved geometry, the close question, the tray,
 * shutdown, external links and the single running copy. A slot ending in _data fills a table, and
 * the slot of the same name runs once per row and reads it with QFETCH. The tests share only the
 * preferences object, which init() makes anew for every run, and the static hooks they replace,
 * which they clear again at their end. Exits, window moves and browser calls are caught by lambdas
 * that record them. Results that arrive later are awaited through signal spies or polling with a
 * time limit.
 */
#include "platform/Preferences.h"
#include "ui/dialogs/CloseConfirmDialog.h"
#include "ui/kit/ToastHelper.h"
#include "ui/shell/AppShutdown.h"
#include "ui/shell/CloseBehavior.h"
#include "ui/shell/LinkOpener.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Navigator.h"
#include "ui/shell/SingleInstance.h"
#include "ui/shell/TrayService.h"
#include "ui/shell/WindowDraggableArea.h"
#include "ui/shell/WindowStateListener.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

using namespace tarnwick;

namespace {
using CloseAnswer = std::optional<std::optional<CloseBehavior>>;
// Parameters by value: a coroutine lambda's captures would dangle once the lambda object is gone.
QCoro::Task<void> askClose(QWidget* host, Preferences* preferences, CloseAnswer* out) {
    *out = co_await CloseConfirmDialog::show(host, *preferences);
}

// The menu's items as shown: texts, "-" for a separator.
QStringList shownItems(const QMenu* menu) {
    // Hidden actions stay in QMenu::actions(), so this list can be shorter than the menu's own.
    QStringList items;
    for (const QAction* action : menu->actions())
        if (action->isVisible())
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return items;
}
} // namespace

class TestWindowShell : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartUsesDefaultsAndMinimum();
    void eachModeRestoresItsOwnGeometry();
    void maximisingKeepsTheLastNormalSize();
    void restoringFromTheTrayKeepsTheMaximisedState_data();
    void restoringFromTheTrayKeepsTheMaximisedState();
    void titleStripDragsOnlyAfterMoving();
    void savedCloseBehaviour_data();
    void savedCloseBehaviour();
    void closeDialogRemembersOnlyWhenTicked_data();
    void closeDialogRemembersOnlyWhenTicked();
    void closeDialogDismissedOutsideReturnsNothing();
    void closeDialogEndsWithItsHost();
    void trayTooltip_data();
    void trayTooltip();
    void trayMenuAndClick();
    void trayMenuChangesInPlaceWhileAnAssistantRuns();
    void shutdownRunsOnceAndStopsTheLinkServer();
    void shutdownGivesUpOnAHangingLinkServer();
    void linkCheck_data();
    void linkCheck();
    void openingAConfiguredLinkToasts_data();
    void openingAConfiguredLinkToasts();
    void secondLaunchActivatesTheFirst();

private:
    // Declared before m_prefs because the preferences file lies inside this directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Preferences> m_prefs;
};

// Runs before every test and every data row, so each starts with no saved keys.
void TestWindowShell::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_prefs = std::make_unique<Preferences>(m_dir->filePath(QStringLiteral("prefs.ini")));
}

void TestWindowShell::cleanup() {
    // The preferences go before the directory, since QTemporaryDir deletes its folder, prefs.ini
    // included, when it is destroyed.
    m_prefs.reset();
    m_dir.reset();
}

void TestWindowShell::firstStartUsesDefaultsAndMinimum() {
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    WindowStateListener listener(*m_prefs, &window);
    listener.initWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("星梭工坊"));
    QCOMPARE(window.minimumSize(), QSize(800, 750));
    // 1000 × 700 asked, the 750-pixel minimum height wins.
    QCOMPARE(window.size(), QSize(1000, 750));
    // Without any setScope call the listener works in the "login" mode.
    QCOMPARE(listener.mode(), QStringLiteral("login"));
}

// Two windows in turn use the same preferences. The inner block destroys the first window and its
// listener, which stands for the application closing, and the second pair must then read back what
// was saved.
void TestWindowShell::eachModeRestoresItsOwnGeometry() {
    {
        QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
        WindowStateListener listener(*m_prefs, &window);
        listener.initWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.move(40, 50);
        window.resize(820, 760);
        // The scope decides which keys receive the geometry: the moves above go to login_window_*,
        // the ones below to main_window_*.
        listener.setScope(QStringLiteral("main"));
        window.move(200, 120);
        window.resize(1280, 860);
        QCOMPARE(m_prefs->getDouble(QStringLiteral("main_window_x")), 200.0);
        // The window now stands at x = 200, yet the login value must still be the 40 set before
        // the switch.
        QCOMPARE(m_prefs->getDouble(QStringLiteral("login_window_x")), 40.0);
    }
    // Restart: the login window comes back where the login window was, the main window where it was.
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    WindowStateListener listener(*m_prefs, &window);
    listener.initWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.pos(), QPoint(40, 50));
    QCOMPARE(window.size(), QSize(820, 760));
    // Changing the scope applies that mode's saved geometry to the window that is already open.
    listener.setScope(QStringLiteral("main"));
    QCOMPARE(window.pos(), QPoint(200, 120));
    QCOMPARE(window.size(), QSize(1280, 860));
    // The restoring flag has to be down as soon as setScope returns, with no turn of the event
    // loop in between.
    QVERIFY(!listener.isRestoring());
    listener.setScope(QStringLiteral("login"));
    QCOMPARE(window.pos(), QPoint(40, 50));
    // Going back to login shrinks the window from 1280 to 820 pixels. That resize must not be
    // written down as the main window's width.
    QCOMPARE(m_prefs->getDouble(QStringLiteral("main_window_width")), 1280.0);
}

void TestWindowShell::maximisingKeepsTheLastNormalSize() {
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    WindowStateListener listener(*m_prefs, &window);
    listener.initWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    listener.setScope(QStringLiteral("main"));
    // This normal geometry is set before maximising, so the checks below can tell 1100 × 800 at x
    // = 30 from the size of the whole screen.
    window.resize(1100, 800);
    window.move(30, 30);
    window.showMaximized();
    // The window system may apply a state change later, so the state is polled rather than read
    // once.
    QTRY_VERIFY(window.isMaximized());
    // The maximised state has a key of its own, while the size and position keys keep the last
    // normal geometry. Otherwise there would be no normal size to return to.
    QCOMPARE(m_prefs->getBool(QStringLiteral("main_window_maximized")), true);
    QCOMPARE(m_prefs->getDouble(QStringLiteral("main_window_width")), 1100.0);
    QCOMPARE(m_prefs->getDouble(QStringLiteral("main_window_height")), 800.0);
    QCOMPARE(m_prefs->getDouble(QStringLiteral("main_window_x")), 30.0);
    window.showNormal();
    QTRY_VERIFY(!window.isMaximized());
    QCOMPARE(m_prefs->getBool(QStringLiteral("main_window_maximized")), false);
}

void TestWindowShell::restoringFromTheTrayKeepsTheMaximisedState_data() {
    QTest::addColumn<bool>("maximized");
    QTest::newRow("maximised") << true;
    QTest::newRow("normal") << false;
}

// Minimising lies on top of the earlier state. Coming back through the tray must clear only the
// minimised part: a maximised window returns maximised, a normal one normal.
void TestWindowShell::restoringFromTheTrayKeepsTheMaximisedState() {
    QFETCH(bool, maximized);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    WindowStateListener listener(*m_prefs, &window);
    listener.initWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    listener.setScope(QStringLiteral("main"));
    window.resize(1100, 800);
    if (maximized)
        window.showMaximized();
    QTRY_COMPARE(window.isMaximized(), maximized);
    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    // initialize() is not called here, so showWindow() has to work without a tray icon.
    TrayService tray(&window, {});
    tray.showWindow();
    QTRY_VERIFY(!window.isMinimized());
    QCOMPARE(window.isMaximized(), maximized);
    // In the "normal" row the key may never have been written, and a missing value counts as not
    // maximised.
    QCOMPARE(m_prefs->getBool(QStringLiteral("main_window_maximized")).value_or(false), maximized);
    QCOMPARE(m_prefs->getDouble(QStringLiteral("main_window_width")), 1100.0);
}

void TestWindowShell::titleStripDragsOnlyAfterMoving() {
    MainWindow window;
    auto* strip = new WindowDraggableArea(&window);
    window.stack()->addWidget(strip);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int moves = 0;
    // The starter is a static hook. Here it counts the requests instead of handing the window to
    // the system for moving.
    MainWindow::setMoveStarter([&moves](QWidget*) { ++moves; });
    const QPoint at(200, 20);
    QTest::mousePress(strip, Qt::LeftButton, {}, at);
    // A press alone must not start a move, or a plain click on the strip would drag the window.
    QCOMPARE(moves, 0);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, at);
    // A drag beyond the drag distance starts the move, once.
    QTest::mousePress(strip, Qt::LeftButton, {}, at);
    // The event is built by hand so that it carries the held left button. A move event has no
    // button that caused it, hence NoButton first and LeftButton in the set of pressed ones. The
    // 40 pixels exceed Qt's default drag distance of 10.
    QMouseEvent drag(QEvent::MouseMove, at + QPoint(40, 0), strip->mapToGlobal(at + QPoint(40, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &drag);
    // The same event again within one press: the move is already under way and must not be
    // requested a second time.
    QApplication::sendEvent(strip, &drag);
    QCOMPARE(moves, 1);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, at);
    // Empties the hook, because the lambda refers to the local counter, which ends with this
    // function.
    MainWindow::setMoveStarter({});
}

void TestWindowShell::savedCloseBehaviour_data() {
    // An invalid QVariant means that the key is not written at all, which differs from storing
    // false or an empty text.
    QTest::addColumn<QVariant>("remember");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected"); // -1 none, 0 exit, 1 tray
    QTest::newRow("nothing saved") << QVariant() << QVariant() << -1;
    QTest::newRow("exit remembered") << QVariant(true) << QVariant(QStringLiteral("exit")) << 0;
    QTest::newRow("tray remembered") << QVariant(true) << QVariant(QStringLiteral("minimizeToTray")) << 1;
    // A remembered choice with an unknown name still counts as a choice and falls back to the
    // tray, so the program keeps running instead of exiting.
    QTest::newRow("unknown name acts as tray") << QVariant(true) << QVariant(QStringLiteral("explode")) << 1;
    // The flag outranks the name: "exit" is stored, but without the flag saved() returns nothing.
    QTest::newRow("not remembered") << QVariant(false) << QVariant(QStringLiteral("exit")) << -1;
    QTest::newRow("remembered without a name") << QVariant(true) << QVariant() << -1;
}

void TestWindowShell::savedCloseBehaviour() {
    QFETCH(QVariant, remember);
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    if (remember.isValid())
        m_prefs->setBool(QStringLiteral("remember_close_choice"), remember.toBool());
    if (stored.isValid())
        m_prefs->setString(QStringLiteral("close_behavior"), stored.toString());
    const auto behavior = CloseBehaviorSettings::saved(*m_prefs);
    if (expected < 0)
        QVERIFY(!behavior);
    else
        QCOMPARE(*behavior, expected == 0 ? CloseBehavior::exit : CloseBehavior::minimizeToTray);
}

void TestWindowShell::closeDialogRemembersOnlyWhenTicked_data() {
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("button");
    QTest::newRow("ticked, tray") << true << QStringLiteral("最小化到托盘");
    QTest::newRow("ticked, exit") << true << QStringLiteral("直接退出");
    QTest::newRow("unticked, tray") << false << QStringLiteral("最小化到托盘");
}

// The choice must always reach the asker, but it is written to the preferences only when the box
// was ticked.
void TestWindowShell::closeDialogRemembersOnlyWhenTicked() {
    QFETCH(bool, tick);
    QFETCH(QString, button);
    QWidget host;
    host.resize(900, 760);
    host.show();
    // Two levels: the outer optional is empty until the question is over, the inner one is empty
    // when it ended without a choice.
    std::optional<std::optional<CloseBehavior>> result;
    // A QCoro task starts at once and runs to its first suspension, so the dialog already exists
    // when this call returns. The coroutine goes on after the returned task is dropped and later
    // writes to result, which must therefore still be alive.
    askClose(&host, m_prefs.get(), &result);
    auto* dialog = host.findChild<CloseConfirmDialog*>();
    QVERIFY(dialog);
    QVERIFY(!dialog->rememberBox()->isChecked());
    if (tick)
        QTest::mouseClick(dialog->rememberBox(), Qt::LeftButton);
    // Buttons are found by their caption. If a caption changes, nothing is clicked and the wait
    // below times out.
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == button)
            QTest::mouseClick(b, Qt::LeftButton);
    QTRY_VERIFY(result.has_value());
    const CloseBehavior expected =
        button == QStringLiteral("直接退出") ? CloseBehavior::exit : CloseBehavior::minimizeToTray;
    QCOMPARE(**result, expected);
    if (tick)
        QCOMPARE(CloseBehaviorSettings::saved(*m_prefs), std::optional<CloseBehavior>(expected));
    else
        QVERIFY(!CloseBehaviorSettings::saved(*m_prefs));
}

void TestWindowShell::closeDialogDismissedOutsideReturnsNothing() {
    QWidget host;
    host.resize(900, 760);
    host.show();
    std::optional<std::optional<CloseBehavior>> result;
    askClose(&host, m_prefs.get(), &result);
    auto* dialog = host.findChild<CloseConfirmDialog*>();
    QVERIFY(dialog);
    // Ticking first shows that the tick by itself saves nothing when no choice follows.
    QTest::mouseClick(dialog->rememberBox(), Qt::LeftButton);
    // The click lands on the dialog widget itself, near its corner and away from the buttons, and
    // counts as a dismissal.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(result.has_value());
    QVERIFY(!result->has_value());
    QVERIFY(!m_prefs->contains(QStringLiteral("close_behavior")));
}

void TestWindowShell::closeDialogEndsWithItsHost() {
    // Held by pointer so that it can be destroyed while the question is open.
    auto host = std::make_unique<QWidget>();
    host->resize(900, 760);
    host->show();
    std::optional<std::optional<CloseBehavior>> result;
    askClose(host.get(), m_prefs.get(), &result);
    QVERIFY(host->findChild<CloseConfirmDialog*>());
    // The window goes away with the question open: the asker is answered "nothing", not left waiting.
    host.reset();
    // Checked without waiting: the answer has to arrive during the destruction of the host, not in
    // a later turn of the event loop.
    QVERIFY(result.has_value());
    QVERIFY(!result->has_value());
}

void TestWindowShell::trayTooltip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("tooltip");
    // 3723 seconds are 1 × 3600 + 2 × 60 + 3, each part padded to two digits.
    QTest::newRow("1:02:03") << "自动钓鱼" << qint64(3723) << "自动钓鱼 - 运行中 01:02:03";
    QTest::newRow("zero") << "A" << qint64(0) << "A - 运行中 00:00:00";
    // Hours neither wrap at 24 nor stop at two digits: 360059 seconds give 100:00:59.
    QTest::newRow("100 hours") << "A" << qint64(100 * 3600 + 59) << "A - 运行中 100:00:59";
}

void TestWindowShell::trayTooltip() {
    QFETCH(QString, name);
    QFETCH(qint64, seconds);
    QFETCH(QString, tooltip);
    QWidget window;
    TrayService tray(&window, {});
    // The icon file does not exist, and initialize() must succeed all the same.
    QVERIFY(tray.initialize(QStringLiteral("/nonexistent/logo.ico")));
    QCOMPARE(tray.toolTip(), QStringLiteral("星梭工坊"));
    tray.updateRunningState(TrayRunningState{name, seconds});
    QCOMPARE(tray.toolTip(), tooltip);
    tray.updateRunningState(std::nullopt);
    // After a run the tooltip is not the bare name from the start but the name with a hint to
    // click.
    QCOMPARE(tray.toolTip(), QStringLiteral("星梭工坊 - 点击打开客户端"));
}

void TestWindowShell::trayMenuAndClick() {
    QWidget window;
    int quits = 0;
    TrayService tray(&window, [&quits] { ++quits; });
    QVERIFY(tray.initialize());
    QVERIFY(!tray.trayIcon()->icon().isNull());
    QCOMPARE(shownItems(tray.menu()),
             (QStringList{QStringLiteral("打开主界面"), QStringLiteral("-"), QStringLiteral("退出")}));
    // The window has not been shown so far, so its visibility can only come from the activation.
    tray.handleActivation(QSystemTrayIcon::Trigger);
    QVERIFY(window.isVisible());
    // The last action is the exit command, which must reach the callback given to the constructor
    // exactly once.
    tray.menu()->actions().constLast()->trigger();
    QCOMPARE(quits, 1);
    tray.destroy();
    QVERIFY(!tray.isInitialized());
    QVERIFY(!tray.trayIcon());
    // A second destroy() finds nothing left to remove and has to be accepted.
    tray.destroy();
}

// An open menu must survive the updates. Adding or rebuilding actions would lose the user's
// highlighted command, so the running entry has to appear by changing the text and visibility of
// actions that exist from the start.
void TestWindowShell::trayMenuChangesInPlaceWhileAnAssistantRuns() {
    QWidget window;
    TrayService tray(&window, {});
    QVERIFY(tray.initialize(QStringLiteral("/nonexistent/logo.ico")));
    QMenu* menu = tray.menu();
    // A QPointer becomes null when its action is deleted, which exposes a menu that was rebuilt
    // with the same texts.
    QList<QPointer<QAction>> items;
    for (QAction* action : menu->actions())
        items << action;
    // The user opened the menu and moved onto its first command with the keyboard.
    menu->popup(QPoint(200, 200));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::keyClick(menu, Qt::Key_Down);
    QPointer<QAction> hovered = menu->activeAction();
    QVERIFY(hovered);
    QCOMPARE(hovered->text(), QStringLiteral("打开主界面"));

    // Every second of the run changes the menu's texts, not its items.
    for (qint64 second = 0; second < 3; ++second) {
        tray.updateRunningState(TrayRunningState{QStringLiteral("星尘采集"), second});
        // In the third round second is 2 and the first text ends in 00:00:02. The fixed 0 before
        // %1 suits single digits only.
        QCOMPARE(shownItems(menu),
                 (QStringList{QStringLiteral("星尘采集 - 运行中 00:00:0%1").arg(second), QStringLiteral("-"),
                              QStringLiteral("打开主界面"), QStringLiteral("-"), QStringLiteral("退出")}));
        for (const QPointer<QAction>& item : std::as_const(items))
            QVERIFY(item && menu->actions().contains(item.data()));
        // Three items are visible when idle and five during a run, yet the total must not change:
        // the extra entry and its separator are in the menu all along, hidden.
        QCOMPARE(menu->actions().size(), items.size());
        QCOMPARE(menu->activeAction(), hovered.data());
        QVERIFY(menu->isVisible());
    }
    // The running assistant is information only.
    QVERIFY(!menu->actions().constFirst()->isEnabled());

    tray.updateRunningState(std::nullopt);
    QCOMPARE(shownItems(menu),
             (QStringList{QStringLiteral("打开主界面"), QStringLiteral("-"), QStringLiteral("退出")}));
    QCOMPARE(menu->activeAction(), hovered.data());
    menu->hide();
}

void TestWindowShell::shutdownRunsOnceAndStopsTheLinkServer() {
    // Not owned by the test: the shutdown has to delete it, and guard becomes null when that has
    // happened.
    auto* window = new QWidget;
    window->show();
    QPointer<QWidget> guard(window);
    TrayService tray(window, {});
    tray.initialize();
    QList<int> exits;
    int stops = 0;
    bool running = true;
    // The exit callback records the code, so the test process itself keeps running.
    AppShutdown shutdown({}, [&exits](int code) { exits << code; });
    shutdown.setTray(&tray);
    shutdown.setWindow(window);
    // The link server is described by two functions: whether it runs, and a coroutine that stops
    // it. This stop takes 20 ms, long enough for the second request to arrive while the first is
    // still waiting.
    shutdown.registerLinkServer({[&running] { return running; },
                                 [&stops, &running]() -> QCoro::Task<void> {
                                     ++stops;
                                     QTimer timer;
                                     timer.start(std::chrono::milliseconds(20));
                                     co_await timer;
                                     running = false;
                                 }});
    // The spy must exist before the request, or an early signal would be missed.
    QSignalSpy finished(&shutdown, &AppShutdown::finished);
    shutdown.requestShutdown();
    shutdown.requestShutdown();
    QVERIFY(finished.wait(2000));
    QCOMPARE(stops, 1);
    QCOMPARE(exits, QList<int>{0});
    QVERIFY(!tray.isInitialized());
    // Polled because the window may be deleted only in a later turn of the event loop.
    QTRY_VERIFY(guard.isNull());
    // A request after the end must be ignored too, not only one made during the shutdown.
    shutdown.requestShutdown();
    QCOMPARE(exits.size(), 1);
}

void TestWindowShell::shutdownGivesUpOnAHangingLinkServer() {
    QList<int> exits;
    // The shutdown waits 50 ms at most here, far less than the 2000 ms the spy allows.
    AppShutdown shutdown(ShutdownTimings{std::chrono::milliseconds(50)},
                         [&exits](int code) { exits << code; });
    // A stop that takes an hour; the test lets it end afterwards, so nothing stays suspended.
    QTimer hour;
    hour.setSingleShot(true);
    hour.start(std::chrono::hours(1));
    bool stopEnded = false;
    shutdown.registerLinkServer({[] { return true; },
                                 [&hour, &stopEnded]() -> QCoro::Task<void> {
                                     co_await hour;
                                     stopEnded = true;
                                 }});
    QSignalSpy finished(&shutdown, &AppShutdown::finished);
    shutdown.requestShutdown();
    QVERIFY(finished.wait(2000));
    // Giving up on the server is still an ordinary exit with code 0.
    QCOMPARE(exits, QList<int>{0});
    QVERIFY(!stopEnded);
    // Restarting the timer with 0 ends the coroutine's wait. It uses hour and stopEnded, both
    // locals, so it must finish before this function returns.
    hour.start(0);
    QTRY_VERIFY(stopEnded);
}

void TestWindowShell::linkCheck_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("check");
    // Empty text has a result of its own, apart from Invalid, because a link that was never
    // configured gets a different toast.
    QTest::newRow("empty") << "" << int(LinkOpener::Check::Missing);
    QTest::newRow("words") << "隐私 政策" << int(LinkOpener::Check::Invalid);
    QTest::newRow("file scheme") << "file:///etc/passwd" << int(LinkOpener::Check::Invalid);
    QTest::newRow("javascript") << "javascript:alert(1)" << int(LinkOpener::Check::Invalid);
    QTest::newRow("https with path") << "https://example.com/privacy" << int(LinkOpener::Check::Valid);
    QTest::newRow("host only") << "https://example.com" << int(LinkOpener::Check::Valid);
    // The scheme is accepted, but three slashes leave the host empty, which makes the address
    // invalid.
    QTest::newRow("no host") << "https:///x" << int(LinkOpener::Check::Invalid);
}

void TestWindowShell::linkCheck() {
    QFETCH(QString, value);
    QFETCH(int, check);
    QCOMPARE(int(LinkOpener::check(value)), check);
}

void TestWindowShell::openingAConfiguredLinkToasts_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("browserAccepts");
    QTest::addColumn<QString>("toast");
    // Counts attempts, not successes: a browser that refuses was still called once, while a
    // missing or invalid address never gets that far.
    QTest::addColumn<int>("opened");
    QTest::newRow("absent") << "" << true << "功能开发中..." << 0;
    QTest::newRow("plain words") << "隐私政策页面" << true << "隐私政策地址无效" << 0;
    QTest::newRow("browser refuses") << "https://example.com/p" << false << "无法打开隐私政策" << 1;
    QTest::newRow("opened") << "https://example.com/p" << true << "" << 1;
}

void TestWindowShell::openingAConfiguredLinkToasts() {
    QFETCH(QString, value);
    QFETCH(bool, browserAccepts);
    QFETCH(QString, toast);
    QFETCH(int, opened);
    QWidget host;
    host.resize(600, 400);
    ToastHelper::setHost(&host);
    int calls = 0;
    // Stands in for the browser and returns the row's answer, so no page is opened.
    LinkOpener::setOpener([&](const QUrl&) {
        ++calls;
        return browserAccepts;
    });
    LinkOpener::openConfigured(value, QStringLiteral("隐私政策地址无效"), QStringLiteral("无法打开隐私政策"));
    // A successful opening shows no toast, so the expected text is empty in that row.
    QCOMPARE(ToastHelper::currentText(), toast);
    QCOMPARE(calls, opened);
    // The toast goes first, then the host pointer, since host is a local that is about to be
    // destroyed.
    ToastHelper::dismiss();
    ToastHelper::setHost(nullptr);
    LinkOpener::setOpener({});
}

void TestWindowShell::secondLaunchActivatesTheFirst() {
    // A random key for each run keeps the test apart from other instances on the same machine,
    // including a parallel run of this test.
    const QString key =
        QStringLiteral("tarnwick-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    SingleInstance first(key);
    QVERIFY(first.tryAcquire());
    // The first instance is watched before the second one tries, because that attempt is what
    // sends the signal.
    QSignalSpy activated(&first, &SingleInstance::activationRequested);
    SingleInstance second(key);
    // The failed attempt does two things: it tells the second copy that it is not the primary one
    // and asks the first to come forward.
    QVERIFY(!second.tryAcquire());
    QVERIFY(activated.wait(2000));
    QVERIFY(!second.isPrimary());
}

// Supplies main() with an application object. The moc output is included after it because the
// class with Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(TestWindowShell)
#include "tst_windowshell.moc"
