#include "ClientRootFixture.h"

#include "control/AssistantControlProvider.h"
#include "ui/kit/Theme.h"
#include "ui/pages/myassistants/MyAssistCard.h"
#include "ui/pages/myassistants/MyScriptPage.h"
#include "ui/pages/myassistants/UpdateProgressIndicator.h"
#include "ui/pages/store/CardGrid.h"
#include "ui/pages/store/CardParts.h"
#include "ui/pages/store/ScriptListPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>

using namespace tarnwick;

// The store and my-assistants pages of the client as main() composes it, against the reference server,
// with a real demo assistant running and a real package download in progress, in the light and the dark
// theme at 100 % (and 150 % beside the test). The README's pictures go to TARNWICK_SCREENSHOT_DIR when set.
class TestCatalogueScreenshots : public QObject {
    Q_OBJECT
private slots:
    void storeAndMyAssistants();

private:
    void saveBoth(QWidget* window, const QString& name);
    bool save(QWidget* window, const QString& name);
};

bool TestCatalogueScreenshots::save(QWidget* window, const QString& name) {
    const QString dir = qEnvironmentVariableIsSet("TARNWICK_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR")
                            : QDir::currentPath();
    QDir().mkpath(dir);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    if (!window->grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))))
        return false;
    QPixmap scaled(window->size() * 1.5);
    scaled.setDevicePixelRatio(1.5);
    scaled.fill(Qt::transparent);
    window->render(&scaled);
    return scaled.save(QDir(QDir::currentPath()).filePath(name + QStringLiteral("@1.5.png")));
}

void TestCatalogueScreenshots::saveBoth(QWidget* window, const QString& name) {
    // Each picture after the theme's cross-fade ended: during it, a still of the old look covers the page.
    Theme::instance().setDark(false);
    QTRY_VERIFY(!window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
    QVERIFY(save(window, name + QStringLiteral("-light")));
    Theme::instance().setDark(true);
    QTRY_VERIFY(!window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
    QVERIFY(save(window, name + QStringLiteral("-dark")));
    Theme::instance().setDark(false);
}

void TestCatalogueScreenshots::storeAndMyAssistants() {
    test::ClientRootFixture fx;
    QString error;
    QVERIFY2(fx.start(&error), qPrintable(error));
    // A package large enough that its download is still running when the picture is taken.
    const QString bigPackage = fx.dir.filePath(QStringLiteral("big-package.bin"));
    {
        QFile file(bigPackage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 400; ++i)
            file.write(block);
    }
    QVERIFY(fx.server.publishVersion(QStringLiteral("isle-daily"), QStringLiteral("2.0.0"), -1, bigPackage));
    QWidget* window = fx.app->window();
    QVERIFY(fx.signIn());
    window->resize(1280, 800);
    ScriptListPage* store = nullptr;
    QTRY_VERIFY((store = fx.page<ScriptListPage>()));
    QTRY_COMPARE_WITH_TIMEOUT(store->shownScripts().size(), 49, 10000);
    saveBoth(window, QStringLiteral("store"));

    fx.navigator()->replace(QStringLiteral("/my-scripts"));
    MyScriptPage* mine = fx.page<MyScriptPage>();
    QVERIFY(mine);
    const QString demo = QStringLiteral("demo-assistant");
    const QString daily = QStringLiteral("isle-daily");
    QTRY_VERIFY_WITH_TIMEOUT(mine->cardFor(demo) && mine->cardFor(daily), 10000);
    QTest::mouseClick(mine->cardFor(demo)->downloadButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(holds<RunningStatus>(fx.services->control->statusOf(demo)), 30000);
    QTest::mouseClick(mine->cardFor(daily)->downloadButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(mine->cardFor(daily)->statusText().startsWith(QStringLiteral("正在更新 ")) &&
                                 !mine->cardFor(daily)->progress()->detail().isEmpty() &&
                                 mine->cardFor(daily)->progress()->bar()->value() >= 50,
                             30000);
    ToastHelper::dismiss();
    mine->grid()->verticalScrollBar()->setValue(0);
    saveBoth(window, QStringLiteral("my-assistants"));

    // Opened from the store's "查看我的辅助": the card in sight, marked for a moment. The moment is
    // stretched here so that a busy machine paints both themes before the mark fades.
    MyScriptPageTimings timings;
    timings.highlight = std::chrono::minutes(1);
    mine->setTimings(timings);
    const QString last = mine->shownScripts().constLast().id;
    mine->revealAssistant(last);
    QTRY_COMPARE(mine->highlightedAssistant(), last);
    saveBoth(window, QStringLiteral("my-assistants-marked"));
    QCOMPARE(mine->highlightedAssistant(), last);
}

QTEST_MAIN(TestCatalogueScreenshots)
#include "tst_catalogue_screenshots.moc"
