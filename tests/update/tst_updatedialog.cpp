/*
 * Drives UpdateDialog with simulated clicks and keys against the in-process server, and checks
 * both what the dialog shows and what the notifier and the recording installer did. A typical test
 * publishes a version on the server, runs a check through the notifier or UpdatePrompts, and then
 * presses buttons found by their caption. Downloads and installs progress on the event loop, so
 * their results are awaited with the QTRY macros. The theme and the toast host are shared by the
 * whole process, so the helpers put the light theme back and each Host registers its own window
 * again.
 */
#include "UpdateFixture.h"
#include "ui/UiFixture.h"

#include "core/ClientVersion.h"
#include "ui/dialogs/UpdateDialog.h"
#include "ui/dialogs/UpdatePrompts.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"
#include "ui/shell/MainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tarnwick;

namespace {

// Matches the exact caption and skips hidden buttons, so a null result means absent or hidden.
// isVisibleTo(root) asks whether the button would show if root were shown, so the answer does not
// depend on root itself being on screen.
QPushButton* buttonNamed(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(root))
            return b;
    return nullptr;
}

// The window with its dialog, light and dark, for looking at.
void savePictures(QWidget* window, const QString& name) {
    // Delivers only the pending layout requests, so the picture has its final geometry while
    // timers and network replies stay untouched.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (const bool dark : {false, true}) {
        Theme::instance().setDark(dark);
        window->grab().save(
            QDir::current().filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral(".png"))));
    }
    // The theme is process-wide; without this, later tests would run in the dark one.
    Theme::instance().setDark(false);
}

// A closed dialog can remain a child of the window until its deferred deletion, so finished ones
// are passed over. Null means that no dialog is open.
UpdateDialog* openDialog(QWidget* host) {
    const auto dialogs = host->findChildren<UpdateDialog*>();
    for (UpdateDialog* d : dialogs)
        if (!d->isFinished())
            return d;
    return nullptr;
}

} // namespace

// The update dialog over the real client window: its forms, what can and cannot close it, the failure
// states, the two ways a check is started, and its pictures.
class TestUpdateDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        ClientVersion::set(QStringLiteral("1.0.0"), QStringLiteral("1"));
        ToastHelper::setTimeScale(10);
    }
    void infoLine_data();
    void infoLine();
    void forcedUpdateCannotBeDismissed();
    void optionalUpdateWithoutDownloadUrlJustCloses();
    void failedInstallOffersRetryAndExit();
    void manualCheckTellsOutcomesApart();
    void startupCheckShowsDialogAfterFirstFrame();
    void downloadPictures();
    void closedDuringDownloadWaitsForInstallNow();
    void releaseNotesArePlainText();
    void packageManagerBuildOnlyTellsOfTheVersion_data();
    void packageManagerBuildOnlyTellsOfTheVersion();

private:
    // A bare window to open dialogs and toasts over. The tests declare it after their fixture, so
    // the window and its child dialogs are destroyed before the notifier those dialogs were given.
    struct Host {
        QWidget window;
        Host() {
            Theme::instance().install();
            window.resize(1000, 680);
            window.show();
            ToastHelper::setHost(&window);
        }
    };
};

// Each row leaves out the parts it has no value for. A size of 0 or -1 drops the size, 3 * 1024 *
// 1024 bytes reads as 3.0 MB, a full timestamp is cut to its day, and a date that does not parse
// is shown as it came.
void TestUpdateDialog::infoLine_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("only version") << qint64(0) << QString() << "当前版本：1.0.0 (1)";
    QTest::newRow("everything") << qint64(3 * 1024 * 1024) << "2026-03-07T08:30:00Z"
                                << "文件大小：3.0 MB  |  发布日期：2026-03-07  |  当前版本：1.0.0 (1)";
    QTest::newRow("date not parsing") << qint64(-1) << "下周二"
                                      << "发布日期：下周二  |  当前版本：1.0.0 (1)";
}

void TestUpdateDialog::infoLine() {
    QFETCH(qint64, size);
    QFETCH(QString, date);
    QFETCH(QString, expected);
    ClientVersionCheckResponse answer;
    answer.hasUpdate = true;
    answer.fileSize = size;
    // A row without a date leaves the field untouched, which covers an answer that carries no date
    // at all.
    if (!date.isEmpty())
        answer.publishDate = date;
    QCOMPARE(UpdateDialog::infoLine(answer, QStringLiteral("1.0.0 (1)")), expected);
}

void TestUpdateDialog::forcedUpdateCannotBeDismissed() {
    test::UpdateFixture fx;
    QString error;
    QVERIFY2(fx.start(&error), qPrintable(error));
    // Build 5 stands against the fixture's default build 1, and the last argument makes the update
    // a forced one.
    fx.server.setClientUpdate(QStringLiteral("2.0.0"), 5, true);
    const auto outcome = QCoro::waitFor(fx.notifier->checkForUpdate());
    Host host;
    auto* dialog = UpdateDialog::showUpdateDialog(&host.window, *fx.notifier, *outcome.info);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(dialog->findChild<QLabel*>() && buttonNamed(dialog, QStringLiteral("立即更新")));
    QVERIFY(!dialog->findChild<QToolButton*>(QStringLiteral("DialogClose")));
    QVERIFY(!buttonNamed(dialog, QStringLiteral("跳过此版本")));
    bool titled = false;
    for (QLabel* l : dialog->findChildren<QLabel*>())
        titled = titled || l->text() == QStringLiteral("需要更新");
    QVERIFY(titled);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    // Lets anything the key press or the click has posted run first; otherwise a close that was
    // merely queued would go unnoticed by the checks below.
    QCoreApplication::processEvents();
    QVERIFY(!dialog->isFinished());
    QVERIFY(fx.notifier->state().updateInfo);
}

void TestUpdateDialog::optionalUpdateWithoutDownloadUrlJustCloses() {
    test::UpdateFixture fx;
    QString error;
    QVERIFY2(fx.start(&error), qPrintable(error));
    // The answer is filled in by hand and has no download address, so the button has nothing to
    // fetch and should only close the dialog.
    ClientVersionCheckResponse answer;
    answer.hasUpdate = true;
    answer.latestVersion = QStringLiteral("1.1.0");
    Host host;
    auto* dialog = UpdateDialog::showUpdateDialog(&host.window, *fx.notifier, answer);
    QVERIFY(dialog->findChild<QToolButton*>(QStringLiteral("DialogClose")));
    QVERIFY(buttonNamed(dialog, QStringLiteral("跳过此版本")));
    // Closing has two stages: isFinished() is true right after the click, while the object is
    // deleted later from the event loop. The guard turns null at that point, and dialog must not
    // be used from then on.
    QPointer<UpdateDialog> guard(dialog);
    QTest::mouseClick(buttonNamed(dialog, QStringLiteral("立即更新")), Qt::LeftButton);
    QVERIFY(dialog->isFinished());
    QTRY_VERIFY(!guard);
    QVERIFY(!fx.notifier->state().isDownloading);
}

void TestUpdateDialog::failedInstallOffersRetryAndExit() {
    test::UpdateFixture fx;
    QString error;
    QVERIFY2(fx.start(&error), qPrintable(error));
    fx.server.setClientUpdate(QStringLiteral("2.0.0"), 5, true);
    const auto outcome = QCoro::waitFor(fx.notifier->checkForUpdate());
    // The download itself succeeds and only the installer start is refused, so the dialog has to
    // pass through the whole download before it reaches its failure form.
    fx.installer->failWith = QStringLiteral("需要管理员权限");
    Host host;
    auto* dialog = UpdateDialog::showUpdateDialog(&host.window, *fx.notifier, *outcome.info);
    QTest::mouseClick(buttonNamed(dialog, QStringLiteral("立即更新")), Qt::LeftButton);
    // The message carries the primary button's caption and the notifier's error, so a timeout
    // tells how far the update got.
    QTRY_VERIFY2_WITH_TIMEOUT(
        buttonNamed(dialog, QStringLiteral("重试")),
        qPrintable(dialog->findChild<QPushButton*>(QStringLiteral("UpdatePrimary"))->text() +
                   QLatin1Char(' ') + fx.notifier->state().errorMessage.value_or(QString())),
        30000);
    QCOMPARE(fx.installer->starts.size(), 1);
    QVERIFY(buttonNamed(dialog, QStringLiteral("退出")));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("UpdateError"))->text(),
             QStringLiteral("启动安装程序失败: 需要管理员权限"));
    // With the refusal lifted, the retry goes through to the exit callback. The recorder then
    // holds two starts, the refused one included.
    fx.installer->failWith.reset();
    QTest::mouseClick(buttonNamed(dialog, QStringLiteral("重试")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(fx.exits(), 1, 30000);
    QCOMPARE(fx.installer->starts.size(), 2);
}

void TestUpdateDialog::manualCheckTellsOutcomesApart() {
    test::UpdateFixture fx;
    QString error;
    QVERIFY2(fx.start(&error), qPrintable(error));
    Host host;
    // The failure is spent on one request, so the next check below gets a normal answer.
    fx.server.failNextWithStatus(QStringLiteral("/api/v1/client/check-update"), 503);
    QCoro::waitFor(UpdatePrompts::runManualCheck(&host.window, fx.notifier));
    QVERIFY2(ToastHelper::currentText().startsWith(QStringLiteral("检查更新失败")),
             qPrintable(ToastHelper::currentText()));
    QVERIFY(!openDialog(&host.window));

    fx.server.setClientUpdate(QString(), 0);
    QCoro::waitFor(UpdatePrompts::runManualCheck(&host.window, fx.notifier));
    QCOMPARE(ToastHelper::currentText(), QStringLiteral("当前已是最新版本"));

    // A skipped version is still offered when the user asks.
    fx.server.setClientUpdate(QStringLiteral("1.1.0"), 2);
    // This is the key that the dialog's "跳过此版本" button writes, set here directly. The startup
    // check honours it; the manual check does not.
    fx.preferences.setString(QStringLiteral("skipped_version"), QStringLiteral("1.1.0"));
    QCoro::waitFor(UpdatePrompts::runManualCheck(&host.window, fx.notifier));
    QVERIFY(openDialog(&host.window));
}

void TestUpdateDialog::startupCheckShowsDialogAfterFirstFrame() {
    test::UiFixture ui;
    QString error;
    QVERIFY2(ui.start(&error), qPrintable(error));
    ui.server.server.setClientUpdate(QStringLiteral("1.1.0"), 2);
    // Shares the UI fixture's preferences, so the version skipped in the dialog can be read back
    // from them below.
    test::UpdateStack stack(ui.server.server, &ui.server.preferences);
    UiServices services;
    services.preferences = &ui.server.preferences;
    // The services are put together by hand instead of through ui.launch(), because
    // startupUpdateCheck has to be in place before MyApp is built.
    ui.auth = std::make_unique<Auth>(*ui.repository, ui.server.bus, ui.server.client.get());
    services.auth = ui.auth.get();
    services.authRepository = ui.repository.get();
    services.systemConfig = ui.config.get();
    services.deviceUtils = ui.device.get();
    // Does nothing, so an exit requested by the app cannot end the test process.
    services.exitProcess = [](int) {};
    services.trayIconPath = QStringLiteral("/nonexistent/logo.ico");
    UpdateNotifier* notifier = stack.notifier.get();
    // The check is started and not waited for. It carries on from the event loop, which is why the
    // dialog is polled for below.
    services.startupUpdateCheck = [notifier](QWidget* w) { UpdatePrompts::runStartupCheck(w, notifier); };
    MyApp app(services);
    app.start();
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QTRY_VERIFY(openDialog(app.window()));
    QVERIFY(openDialog(app.window())->isVisible());

    // Skipped: the next start shows nothing.
    QTest::mouseClick(buttonNamed(openDialog(app.window()), QStringLiteral("跳过此版本")), Qt::LeftButton);
    QCOMPARE(ui.server.preferences.getString(QStringLiteral("skipped_version")), QStringLiteral("1.1.0"));
    // Runs the check to its end, so the missing dialog below is its outcome and not merely a
    // matter of looking too early.
    QCoro::waitFor(UpdatePrompts::runStartupCheck(app.window(), notifier));
    QVERIFY(!openDialog(app.window()));
}

void TestUpdateDialog::downloadPictures() {
    test::UiFixture ui;
    QString error;
    QVERIFY2(ui.start(&error), qPrintable(error));
    ui.server.server.setClientUpdate(QStringLiteral("1.1.0"), 2);
    ui.launch();
    MainWindow* window = ui.app->window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->resize(1100, 750);
    test::UpdateStack stack(ui.server.server, &ui.server.preferences);
    const auto outcome = QCoro::waitFor(stack.notifier->checkForUpdate());
    QVERIFY(outcome.isAvailable());
    auto* dialog = UpdateDialog::showUpdateDialog(window, *stack.notifier, *outcome.info);

    const QString shots = qEnvironmentVariableIsSet("TARNWICK_SCREENSHOT_DIR")
                              ? qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR")
                              : QDir::currentPath();
    QDir().mkpath(shots);
    int taken = 0;
    bool saved = true;
    // Writes four files to the current directory, light and dark at scales 1.0 and 1.5, and one
    // more copy of the light 1.0 picture to shots.
    const auto grabAll = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (const bool dark : {false, true}) {
            Theme::instance().setDark(dark);
            for (const qreal scale : {1.0, 1.5}) {
                // The pixmap grows with the scale while its device pixel ratio keeps the logical
                // size. A window of 1100x750 gives 1650x1125 pixels at 1.5, with the layout
                // unchanged and the detail finer.
                QPixmap picture(window->size() * scale);
                picture.setDevicePixelRatio(scale);
                window->render(&picture);
                const QString name = QStringLiteral("update-dialog%1%2.png")
                                         .arg(dark ? QStringLiteral("-dark") : QString(),
                                              scale > 1 ? QStringLiteral("@1.5") : QString());
                // save() stands before the &&, so each picture is still written after an earlier
                // one failed, and a single failure keeps saved false.
                saved = picture.save(QDir::current().filePath(name)) && saved;
                if (!dark && scale == 1.0)
                    saved = picture.save(QDir(shots).filePath(name)) && saved;
            }
        }
        Theme::instance().setDark(false);
        ++taken;
    };
    // Picture the dialog half-way through the download, with the speed already measured.
    connect(stack.notifier.get(), &UpdateNotifier::changed, this, [&] {
        const UpdateState& s = stack.notifier->state();
        // Only the first change that qualifies takes pictures, because grabAll raises taken. The
        // download must report at least one step above 0.3 while still running; if it jumped
        // straight to the end, taken would stay 0 and the comparison below would fail.
        if (!taken && s.isDownloading && s.downloadProgress > 0.3)
            grabAll();
    });
    // Makes the installer start fail, so the update stops there and does not go on to the exit
    // callback.
    stack.installer->failWith = QStringLiteral("演示");
    QTest::mouseClick(buttonNamed(dialog, QStringLiteral("立即更新")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(stack.notifier->state().isDownloaded, 30000);
    QCOMPARE(taken, 1);
    QVERIFY(saved);
    QVERIFY(dialog->findChild<QProgressBar*>(QStringLiteral("UpdateProgress")));
}

void TestUpdateDialog::closedDuringDownloadWaitsForInstallNow() {
    test::UpdateFixture fx;
    QString error;
    QVERIFY2(fx.start(&error), qPrintable(error));
    fx.server.setClientUpdate(QStringLiteral("1.1.0"), 2);
    Host host;
    QCoro::waitFor(UpdatePrompts::runManualCheck(&host.window, fx.notifier));
    UpdateDialog* dialog = openDialog(&host.window);
    QVERIFY(dialog);
    // Holds back the installer's reply so that the download is still running when the dialog is
    // closed.
    fx.server.delayNext(QStringLiteral("/downloads/client/tarnwick-setup.exe"), 400);
    QTest::mouseClick(buttonNamed(dialog, QStringLiteral("立即更新")), Qt::LeftButton);
    QVERIFY(fx.notifier->state().isDownloading);

    // × while the download runs: the dialog goes, the download goes on.
    QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("DialogClose")), Qt::LeftButton);
    QVERIFY(dialog->isFinished());
    QVERIFY(fx.notifier->state().isDownloading);
    QTRY_VERIFY_WITH_TIMEOUT(fx.notifier->state().isDownloaded, 30000);
    // Finished with nobody watching: nothing installs by itself.
    QVERIFY(!fx.notifier->state().isInstalling);
    QVERIFY(fx.installer->starts.isEmpty());

    // "检查更新" shows the finished download, ready to install.
    QCoro::waitFor(UpdatePrompts::runManualCheck(&host.window, fx.notifier));
    // The earlier pointer belongs to the closed dialog, so the new one has to be looked up.
    dialog = openDialog(&host.window);
    QVERIFY(dialog);
    QVERIFY(!fx.notifier->state().isInstalling);
    QPushButton* install = buttonNamed(dialog, QStringLiteral("立即安装"));
    QVERIFY2(install && install->isEnabled(),
             qPrintable(dialog->findChild<QPushButton*>(QStringLiteral("UpdatePrimary"))->text()));
    QVERIFY(fx.installer->starts.isEmpty());
    // Taken before the click, while "立即安装" is still on offer.
    savePictures(&host.window, QStringLiteral("update-dialog-install-now"));
    QTest::mouseClick(install, Qt::LeftButton);
    QTRY_COMPARE(fx.exits(), 1);
    QCOMPARE(fx.installer->starts.size(), 1);
    // The installer must be handed the very file that the notifier reports as downloaded.
    QCOMPARE(fx.installer->starts[0].path, *fx.notifier->state().downloadedFilePath);
}

void TestUpdateDialog::releaseNotesArePlainText() {
    test::UpdateFixture fx;
    QString error;
    QVERIFY2(fx.start(&error), qPrintable(error));
    ClientVersionCheckResponse answer;
    answer.hasUpdate = true;
    // Version, date and notes all carry markup. A QLabel left at its default format guesses from
    // the text and would render such strings as rich text.
    answer.latestVersion = QStringLiteral("<i>1.1.0</i>");
    answer.publishDate = QStringLiteral("<a href=\"https://evil.example\">下周</a>");
    const QString notes = QStringLiteral("<b>粗体</b><img src=\"https://evil.example/track.png\">");
    answer.releaseNotes = notes;
    Host host;
    auto* dialog = UpdateDialog::showUpdateDialog(&host.window, *fx.notifier, answer);
    QLabel* notesLabel = nullptr;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        // Checks each label in the dialog and not only the notes, so a label added later has to be
        // set to plain text as well.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        if (label->text() == notes)
            notesLabel = label;
    }
    // Shown as the characters the server sent, tags and all.
    QVERIFY(notesLabel);
    QVERIFY(!notesLabel->openExternalLinks());
}

void TestUpdateDialog::packageManagerBuildOnlyTellsOfTheVersion_data() {
    QTest::addColumn<bool>("forced");
    QTest::newRow("optional") << false;
    QTest::newRow("forced") << true;
}

void TestUpdateDialog::packageManagerBuildOnlyTellsOfTheVersion() {
    QFETCH(bool, forced);
    test::UpdateFixture fx;
    // Has to come before start(), which passes the policy on to the stack.
    fx.policy.delivery = UpdateDelivery::PackageManager;
    QString error;
    QVERIFY2(fx.start(&error), qPrintable(error));
    fx.server.setClientUpdate(QStringLiteral("1.1.0"), 2, forced);
    Host host;
    QCoro::waitFor(UpdatePrompts::runManualCheck(&host.window, fx.notifier));
    UpdateDialog* dialog = openDialog(&host.window);
    QVERIFY(dialog);
    QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("UpdatePackageManagerNote"))->isVisibleTo(dialog));
    QVERIFY(!buttonNamed(dialog, QStringLiteral("立即更新")));
    savePictures(&host.window, QStringLiteral("update-dialog-package-manager") +
                                   (forced ? QStringLiteral("-forced") : QString()));
    // A forced update offers "退出" in place of "知道了". An optional one can be skipped or
    // acknowledged, and acknowledging it closes the dialog.
    if (forced) {
        QVERIFY(buttonNamed(dialog, QStringLiteral("退出")));
        QVERIFY(!buttonNamed(dialog, QStringLiteral("知道了")));
    } else {
        QVERIFY(buttonNamed(dialog, QStringLiteral("跳过此版本")));
        QTest::mouseClick(buttonNamed(dialog, QStringLiteral("知道了")), Qt::LeftButton);
        QVERIFY(dialog->isFinished());
    }
    // Holds for both rows: with this delivery the client only informs, so nothing is downloaded or
    // started.
    QVERIFY(!fx.notifier->state().isDownloading);
    QVERIFY(fx.installer->starts.isEmpty());
}

QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
