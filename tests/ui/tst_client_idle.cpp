#include "ClientRootFixture.h"
#include "PaintCounter.h"

#include "catalogue/MyScript.h"
#include "catalogue/ScriptList.h"
#include "net/ApiConstants.h"
#include "ui/kit/PulsingIcon.h"
#include "ui/shell/CaretBlinkRest.h"

#include <QAbstractAnimation>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace tarnwick;

namespace {
// The caret rests after this long without input here; the client waits 10 s.
constexpr std::chrono::milliseconds kCaretRest{300};
// Long enough to see a caret blink (it turns every 500 ms) and the sign-in picture pulse.
constexpr int kIdleMs = 1500;

// What would draw again soon: a running animation or a timer on a short period anywhere in the window.
QStringList scheduledDrawing(QWidget* window) {
    QStringList found;
    for (const QAbstractAnimation* animation : window->findChildren<QAbstractAnimation*>())
        if (animation->state() == QAbstractAnimation::Running)
            found << QStringLiteral("animation under ") + animation->parent()->metaObject()->className();
    for (const QTimer* timer : window->findChildren<QTimer*>())
        if (timer->isActive() && timer->interval() <= 1000)
            found << QStringLiteral("%1 ms timer under %2")
                         .arg(timer->interval())
                         .arg(QString::fromLatin1(timer->parent()->metaObject()->className()));
    return found;
}

// Lets what is queued be drawn, then waits for a paint that should not come; true when one came.
bool drawsWithin(test::PaintCounter& paints, int ms) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    paints.reset();
    return QTest::qWaitFor([&] { return paints.count() > 0; }, ms);
}
} // namespace

// The client as main() composes it, left alone: it draws nothing while nothing changes, and a sign-in
// asks for the user's assistants once.
class TestClientIdle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The sign-in picture's pulses, fifty times as fast, and the caret resting soon.
        PulsingIcon::setTimeScale(50);
        CaretBlinkRest::setRestAfter(kCaretRest);
    }

    void init() {
        m_fx = std::make_unique<test::ClientRootFixture>();
        QString error;
        QVERIFY2(m_fx->start(&error), qPrintable(error));
        QVERIFY(QTest::qWaitForWindowActive(m_fx->app->window()));
    }
    void cleanup() { m_fx.reset(); }

    void signedOutWindowDrawsNothingWhenIdle() {
        QWidget* window = m_fx->app->window();
        auto* login = qobject_cast<LoginPage*>(m_fx->navigator()->currentPage());
        QVERIFY(login);
        // A click in the user name field: its caret blinks, while the picture pulses.
        QLineEdit* focused = login->usernameField()->lineEdit();
        QTest::mouseClick(focused, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), focused);
        QVERIFY(anyPulsing());
        QVERIFY(!caret()->isResting());
        QTRY_VERIFY_WITH_TIMEOUT(!anyPulsing() && caret()->isResting(), 5000);
        QCOMPARE(scheduledDrawing(window), QStringList());
        test::PaintCounter paints(window);
        QVERIFY(!drawsWithin(paints, kIdleMs));

        // Typing wakes the caret; left alone again, the window comes back to rest.
        QTest::keyClicks(focused, QStringLiteral("demo"));
        QCOMPARE(focused->text(), QStringLiteral("demo"));
        QVERIFY(!caret()->isResting());
        QTRY_VERIFY(paints.count() > 0);
        QTRY_VERIFY(caret()->isResting());
        QCOMPARE(scheduledDrawing(window), QStringList());
        QVERIFY(!drawsWithin(paints, kIdleMs));
    }

    void signedInWindowDrawsNothingWhenIdle() {
        QVERIFY(m_fx->signIn());
        QTRY_VERIFY_WITH_TIMEOUT(listsLoaded() && caret()->isResting(), 20000);
        QTRY_COMPARE(scheduledDrawing(m_fx->app->window()), QStringList());
        test::PaintCounter paints(m_fx->app->window());
        QVERIFY(!drawsWithin(paints, kIdleMs));
    }

    void signInAsksForTheUsersAssistantsOnce() {
        // The store and the my-assistants list both want the user's assistants right after sign-in; they
        // share one fetch.
        QVERIFY(m_fx->signIn());
        QTRY_VERIFY_WITH_TIMEOUT(listsLoaded(), 20000);
        QCOMPARE(m_fx->server.requestCount(QStringLiteral("GET"), ApiConstants::kUserAssistants), 1);
        QVERIFY(m_fx->services->scriptList->state().myScriptIds.contains(QStringLiteral("demo-assistant")));
        QVERIFY(m_fx->services->myScripts->findScriptById(QStringLiteral("demo-assistant")));
    }

private:
    CaretBlinkRest* caret() const { return m_fx->app->findChild<CaretBlinkRest*>(); }
    bool anyPulsing() const {
        const auto icons = m_fx->app->window()->findChildren<PulsingIcon*>();
        return std::any_of(icons.cbegin(), icons.cend(),
                           [](const PulsingIcon* i) { return i->isAnimating(); });
    }
    bool listsLoaded() const {
        const ScriptListState& store = m_fx->services->scriptList->state();
        const MyScriptState& mine = m_fx->services->myScripts->state();
        return !store.isLoading && !store.scripts.isEmpty() && !mine.isLoading && !mine.scripts.isEmpty();
    }

    std::unique_ptr<test::ClientRootFixture> m_fx;
};

QTEST_MAIN(TestClientIdle)
#include "tst_client_idle.moc"
