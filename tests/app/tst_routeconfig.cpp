/*
 * Checks how a route name and its argument become a screen, and how the navigator service exposes
 * the screen in front. The table test feeds names through RouteConfig::generateRoute and compares
 * the resulting screen, text argument and retained settings. The other two tests use
 * NavigatorService with a NavigatorKey: the service accepts one key for its lifetime, and the key
 * in turn tracks the attached object.
 */
#include "app/NavigatorService.h"
#include "app/RouteConfig.h"

#include <QTest>

using namespace tarnwick;

// Plain QObject instances stand for screens here, so no widgets or QML are needed.
class TestRouteConfig : public QObject {
    Q_OBJECT
private slots:
    // Screens travel through the table as int and are compared as int in the test function.
    void routeTable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("argument");
        const QVariant none;
        QTest::newRow("sign-in") << "/" << none << int(Screen::Login) << "";
        QTest::newRow("register") << "/register" << none << int(Screen::Register) << "";
        QTest::newRow("home") << "/home" << none << int(Screen::Home) << "";
        QTest::newRow("store") << "/scripts" << none << int(Screen::ScriptList) << "";
        QTest::newRow("my assistants") << "/my-scripts" << none << int(Screen::MyScript) << "";
        QTest::newRow("profile") << "/profile" << none << int(Screen::Profile) << "";
        QTest::newRow("membership") << "/membership" << none << int(Screen::Membership) << "";
        QTest::newRow("feedback") << "/feedback" << none << int(Screen::Feedback) << "";
        // An argument is carried over when it holds a string. The number and map rows below still
        // open the purchase screen, but with an empty argument.
        QTest::newRow("purchase with id") << "/scripts/purchase" << QVariant(QStringLiteral("a-42"))
                                          << int(Screen::ScriptPurchase) << "a-42";
        QTest::newRow("purchase with number")
            << "/scripts/purchase" << QVariant(42) << int(Screen::ScriptPurchase) << "";
        QTest::newRow("purchase without argument")
            << "/scripts/purchase" << none << int(Screen::ScriptPurchase) << "";
        QTest::newRow("combo with id")
            << "/combo-purchase" << QVariant(QStringLiteral("b1")) << int(Screen::ComboPurchase) << "b1";
        QTest::newRow("combo with map")
            << "/combo-purchase" << QVariant(QVariantMap{{"id", "b1"}}) << int(Screen::ComboPurchase) << "";
        // Names are matched exactly: an unknown name, another letter case, a trailing slash and
        // the empty name all end at the sign-in screen.
        QTest::newRow("unknown name") << "/nowhere" << none << int(Screen::Login) << "";
        QTest::newRow("different case") << "/Scripts" << none << int(Screen::Login) << "";
        QTest::newRow("trailing slash") << "/home/" << none << int(Screen::Login) << "";
        QTest::newRow("empty name") << "" << none << int(Screen::Login) << "";
    }
    void routeTable() {
        QFETCH(QString, name);
        QFETCH(QVariant, arguments);
        QFETCH(int, screen);
        QFETCH(QString, argument);
        const RouteSettings settings{name, arguments};
        const Route route = RouteConfig::generateRoute(settings);
        QCOMPARE(int(route.screen), screen);
        QCOMPARE(route.argument, argument);
        // The route keeps the request it came from unchanged, even where the name was unknown or
        // the argument was dropped.
        QCOMPARE(route.settings, settings);
    }

    // Replacing the key later would leave callers of the service looking at two different
    // navigators.
    void navigatorKeyIsWriteOnce() {
        NavigatorService service;
        NavigatorKey first;
        NavigatorKey second;
        QCOMPARE(service.currentContext(), nullptr);
        // A refused null does not use up the single write, since the first real key is still
        // accepted on the next line.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, service.setNavigatorKey(nullptr));
        service.setNavigatorKey(&first);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, service.setNavigatorKey(&second));
        // Setting the same key again is refused too, so the rule is one call and not one value.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, service.setNavigatorKey(&first));
        QCOMPARE(service.navigatorKey(), &first);
    }

    void currentContextFollowsTheAttachedScreen() {
        NavigatorService service;
        NavigatorKey key;
        service.setNavigatorKey(&key);
        // A key alone gives no context; a screen has to be attached to it first.
        QCOMPARE(service.currentContext(), nullptr);
        {
            QObject screen;
            key.attach(&screen);
            QCOMPARE(service.currentContext(), &screen);
        }
        // The screen was destroyed without being detached. The context must read as null again
        // instead of pointing at the dead object.
        QCOMPARE(service.currentContext(), nullptr);
    }
};

// QObject and its destruction need no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestRouteConfig)
#include "tst_routeconfig.moc"
