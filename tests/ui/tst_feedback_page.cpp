/*
 * Drives the feedback page in a running, signed-in client and compares three things: what the page
 * shows, what the server stored and what remains as a draft. init() starts a new client and signs
 * in for every test, so drafts and reports do not carry over. Small helpers open the page, fill in
 * the form, make picture files and change the user. Leaving the page or failing to send keeps the
 * draft, and a successful submission clears it. Submissions run asynchronously, so tests wait for
 * the page to close or for its banner to change.
 */
#include "ui/ClientRootFixture.h"

#include "accounts/Auth.h"
#include "core/AppLogFile.h"
#include "core/AppLogger.h"
#include "feedback/FeedbackDraft.h"
#include "feedback/FeedbackFiles.h"
#include "feedback/FeedbackServices.h"
#include "feedback/FeedbackSubmitNotifier.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/kit/AppDropDown.h"
#include "ui/kit/OverlayDialog.h"
#include "ui/kit/Theme.h"
#include "ui/pages/feedback/FeedbackPage.h"
#include "ui/pages/feedback/FeedbackScreenshotPicker.h"
#include "ui/shell/TopBar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Finds a button by its accessible name or its text, whichever matches. Buttons hidden within root
// are passed over, so null also means "not on offer now", which failuresKeepTheDraft() uses to
// check that the retry button is absent.
QPushButton* buttonNamed(QWidget* root, const QString& name) {
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->isVisibleTo(root) && (button->accessibleName() == name || button->text() == name))
            return button;
    return nullptr;
}

} // namespace

// The feedback page as the running client reaches it, against the reference server.
class TestFeedbackPage : public QObject {
    Q_OBJECT

    std::unique_ptr<ClientRootFixture> m_fx;
    // Filled by fileOpened() in place of a file manager being started.
    QList<QUrl> m_openedFiles;

    // Pushes the page over the current one, so that pop() in a test leaves it the way going back
    // does. Returns null if the page did not come up.
    FeedbackPage* open() {
        m_fx->navigator()->push(QStringLiteral("/feedback"));
        return m_fx->page<FeedbackPage>();
    }
    // Sets the three required fields, with runtimeError as the type and "偶尔" as the frequency, so
    // that a submission passes validation. The text is set as given, spaces included, which lets a
    // test check how it is trimmed.
    void fill(FeedbackPage* page, const QString& description) {
        page->findChild<AppDropDown*>(QStringLiteral("FeedbackIssueType"))
            ->setSelectedValue(int(FeedbackIssueType::runtimeError));
        page->findChild<QPlainTextEdit*>(QStringLiteral("FeedbackDescription"))->setPlainText(description);
        for (QRadioButton* radio : page->findChildren<QRadioButton*>())
            if (radio->text() == QStringLiteral("偶尔"))
                QTest::mouseClick(radio, Qt::LeftButton);
    }
    // Makes files that differ in colour and width: for a count of 4 the widths are 320, 360, 400
    // and 440. Different contents let a test notice uploads that arrive in the wrong order. Beyond
    // four files the colours repeat but the widths go on growing.
    QStringList images(int count) {
        QStringList files;
        const QList<QColor> colours{QColor(0x3B, 0x82, 0xF6), QColor(0x10, 0xB9, 0x81),
                                    QColor(0xF5, 0x9E, 0x0B), QColor(0xEF, 0x44, 0x44)};
        for (int i = 0; i < count; ++i)
            files << writeImage(QDir(m_fx->dir.path()), QStringLiteral("截图%1.png").arg(i + 1), "PNG",
                                colours[i % 4], QSize(320 + 40 * i, 200));
        return files;
    }
    // Changes the user inside the same running client, so what is stored locally stays in place
    // between the two users. The logout is waited for before the navigator is reset, and the
    // sign-in page must then be current. Returns false if it is not, or if no shell appears within
    // 15 seconds.
    bool signInAs(const QString& user, const QString& password) {
        QCoro::waitFor(m_fx->services->auth->logout());
        m_fx->navigator()->resetTo(QStringLiteral("/"));
        auto* login = qobject_cast<LoginPage*>(m_fx->navigator()->currentPage());
        if (!login)
            return false;
        login->usernameField()->setText(user);
        login->passwordField()->setText(password);
        login->submit();
        return QTest::qWaitFor([this] { return m_fx->shell() != nullptr; }, 15000);
    }
    // Reads the draft from the store and not from the page, so it works with the page closed. It
    // is empty when there is no draft, as after a successful submission.
    std::optional<FeedbackDraft> storedDraft() const {
        return m_fx->services->feedback->drafts().loadDraft();
    }

public slots:
    // Has to be a slot: QDesktopServices calls the handler by its name through the meta-object
    // system.
    void fileOpened(const QUrl& url) { m_openedFiles << url; }

private slots:
    void init() {
        m_fx = std::make_unique<ClientRootFixture>();
        QString error;
        QVERIFY2(m_fx->start(&error), qPrintable(error));
        QVERIFY(m_fx->signIn());
        // Several tests read the current toast, so one left from signing in is removed first.
        ToastHelper::dismiss();
    }
    // The log file is attached to the process and not to the client, so it is detached here or the
    // next test would go on with this test's file.
    void cleanup() {
        m_fx.reset();
        AppLogFile::detach();
    }

    // Mends one field at a time and submits again. Each step shows that the next rule in order is
    // the one reported: type, then description, then frequency.
    void validationShowsTheFirstFailingRule() {
        FeedbackPage* page = open();
        QVERIFY(page);
        QPushButton* submit = buttonNamed(page, QStringLiteral("提交"));
        QVERIFY(submit);
        QTest::mouseClick(submit, Qt::LeftButton);
        QCOMPARE(page->bannerText(), QStringLiteral("请选择问题类型"));
        auto* type = page->findChild<AppDropDown*>(QStringLiteral("FeedbackIssueType"));
        type->setSelectedValue(int(FeedbackIssueType::other));
        QTest::mouseClick(submit, Qt::LeftButton);
        QCOMPARE(page->bannerText(), QStringLiteral("请填写问题描述"));
        auto* description = page->findChild<QPlainTextEdit*>(QStringLiteral("FeedbackDescription"));
        // Three spaces are not a description: the same rule must fail as for an empty field.
        description->setPlainText(QStringLiteral("   "));
        QTest::mouseClick(submit, Qt::LeftButton);
        QCOMPARE(page->bannerText(), QStringLiteral("请填写问题描述"));
        // Typing clears the banner; the field never holds more than 500 characters.
        description->setPlainText(QString(600, QChar(0x5B57)));
        QCOMPARE(page->bannerText(), QString());
        // 600 characters were set and the field cuts them to 500, so the limit holds for text set
        // or pasted at once, not just for typing.
        QCOMPARE(description->toPlainText().size(), 500);
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("FeedbackCounter"))->text(),
                 QStringLiteral("500/500"));
        QTest::mouseClick(submit, Qt::LeftButton);
        QCOMPARE(page->bannerText(), QStringLiteral("请选择发生频率"));
        // None of the refused attempts may have reached the server.
        QVERIFY(m_fx->server.feedbackReports().isEmpty());
    }

    void aPersonChoosesTheTypeWithThePointerAndSends() {
        FeedbackPage* page = open();
        QVERIFY(QTest::qWaitForWindowExposed(m_fx->app->window()));
        auto* type = page->findChild<AppDropDown*>(QStringLiteral("FeedbackIssueType"));
        // Goes through the popup with real clicks, where fill() sets the value directly, so this
        // covers the control itself.
        QTest::mouseClick(type, Qt::LeftButton);
        QTRY_VERIFY(type->isOpen());
        // The items are searched for under the popup, which is its own root; the page is not
        // searched.
        QPushButton* item = buttonNamed(type->popup(), QStringLiteral("启动失败"));
        QVERIFY(item);
        QTest::mouseClick(item, Qt::LeftButton);
        QTRY_VERIFY(!type->isOpen());
        QCOMPARE(type->displayText(), QStringLiteral("启动失败"));
        auto* description = page->findChild<QPlainTextEdit*>(QStringLiteral("FeedbackDescription"));
        description->setFocus();
        QTest::keyClicks(description, QStringLiteral("crashes at start"));
        for (QRadioButton* radio : page->findChildren<QRadioButton*>())
            if (radio->text() == QStringLiteral("每次"))
                QTest::mouseClick(radio, Qt::LeftButton);
        QTest::mouseClick(buttonNamed(page, QStringLiteral("提交")), Qt::LeftButton);
        // The page closes itself once the report has been accepted, so its pointer is not used
        // after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(!m_fx->page<FeedbackPage>(), 15000);
        const QJsonObject report = m_fx->server.feedbackReports().last().toObject();
        // The server gets the wire value of the type, not the Chinese label that was clicked.
        QCOMPARE(report.value("issue_type").toString(),
                 FeedbackIssueTypes::wireValue(FeedbackIssueType::startupFailure));
        QCOMPARE(report.value("description").toString(), QStringLiteral("crashes at start"));
        QCOMPARE(report.value("frequency").toString(), QStringLiteral("every_time"));
    }

    void draftsBelongToTheUserWhoWroteThem() {
        FeedbackPage* page = open();
        fill(page, QStringLiteral("demo 的草稿"));
        const QStringList files = images(2);
        page->picker()->addFiles(files);
        // Leaving the page is what stores the draft here: nothing was submitted and no save was
        // asked for.
        QVERIFY(m_fx->navigator()->pop());
        QCOMPARE(storedDraft()->description, QStringLiteral("demo 的草稿"));

        // The second user must see an empty page although the first user's draft is still stored
        // on the same machine.
        QVERIFY(signInAs(QStringLiteral("member01"), QStringLiteral("member123")));
        page = open();
        QCOMPARE(page->findChild<QPlainTextEdit*>(QStringLiteral("FeedbackDescription"))->toPlainText(),
                 QString());
        QVERIFY(page->picker()->paths().isEmpty());
        QVERIFY(m_fx->navigator()->pop());

        // A deleted screenshot is dropped when the draft comes back.
        QFile::remove(files[1]);
        QVERIFY(signInAs(QString::fromLatin1(devserver::DevServer::demoUsername),
                         QString::fromLatin1(devserver::DevServer::demoPassword)));
        page = open();
        QCOMPARE(page->findChild<QPlainTextEdit*>(QStringLiteral("FeedbackDescription"))->toPlainText(),
                 QStringLiteral("demo 的草稿"));
        // This is the label of the runtimeError type that fill() chose, so the type came back
        // along with the text.
        QCOMPARE(page->findChild<AppDropDown*>(QStringLiteral("FeedbackIssueType"))->displayText(),
                 QStringLiteral("运行异常"));
        // Of the two pictures, the one still on disk remains; the missing file does not cost the
        // user the rest of the draft.
        QCOMPARE(page->picker()->paths(), QStringList{files[0]});
    }

    // The file names do double duty: they appear in the expected toasts, and the test picks the
    // file's contents by them. A new row needs a name that leads to the right branch there.
    void picksAreCheckedBeforeUpload_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("toast");
        QTest::newRow("gif") << "动图.gif"
                             << "不支持的图片格式 gif，仅支持 PNG / JPG";
        QTest::newRow("too large") << "大图.png"
                                   << "图片 大图.png 超过 5MB 限制（6.0 MB）";
        QTest::newRow("not an image") << "假图.jpg"
                                      << "图片 假图.jpg 不是有效的 PNG / JPG 文件";
    }
    void picksAreCheckedBeforeUpload() {
        QFETCH(QString, name);
        QFETCH(QString, toast);
        const QDir dir(m_fx->dir.path());
        // A name ending in .gif gets a GIF header. One starting with "大" gets a valid PNG
        // signature and 6 * 1024 * 1024 bytes, shown as 6.0 MB and over the 5 MB limit, so that
        // size is its one fault. Any other name gets "MZ", which no PNG or JPG starts with.
        const QString path = name.endsWith(QStringLiteral(".gif")) ? writeBytes(dir, name, 100, "GIF89a")
                             : name.startsWith(QStringLiteral("大"))
                                 ? writeBytes(dir, name, 6 * 1024 * 1024, "\x89PNG\r\n\x1a\n")
                                 : writeBytes(dir, name, 100, "MZ");
        FeedbackPage* page = open();
        // Replaces the file dialog, which would otherwise wait for a person to choose.
        page->picker()->setFileChooser([path](QWidget*) { return QStringList{path}; });
        QTest::mouseClick(page->picker()->addButton(), Qt::LeftButton);
        // Read directly after the click, without waiting, so the check and its toast have to
        // happen within the click's own handling.
        QCOMPARE(ToastHelper::currentText(), toast);
        QVERIFY(page->picker()->paths().isEmpty());
    }

    void threeScreenshotsAndTheLogAreSentInOrder() {
        // Attached before the line is written, so that the line lands in the file which is
        // uploaded with the report and looked for at the end.
        AppLogFile::attach(m_fx->dir.filePath(QStringLiteral("logs")));
        AppLogger::error(QStringLiteral("[Test] 反馈前的一行日志"));
        FeedbackPage* page = open();
        // The spaces at both ends must be gone from the description the server receives.
        fill(page, QStringLiteral("  运行一段时间后卡住  "));
        const QStringList files = images(4);
        page->picker()->setFileChooser([files](QWidget*) { return files; });
        QTest::mouseClick(page->picker()->addButton(), Qt::LeftButton);
        // Four files are chosen and the first three kept, in the order chosen. The extra one
        // brings a toast instead of the whole choice being refused.
        QCOMPARE(page->picker()->paths(), files.mid(0, 3));
        QCOMPARE(ToastHelper::currentText(), QStringLiteral("最多 3 张截图"));
        // At the limit the add button gives way to the note. isVisibleTo(page) asks about the
        // page's own layout and does not depend on the window being on screen.
        QVERIFY(!page->picker()->addButton()->isVisibleTo(page));
        QVERIFY(page->findChild<QLabel*>(QStringLiteral("FeedbackLimitNote"))->isVisibleTo(page));
        QVERIFY(page->findChild<QCheckBox*>(QStringLiteral("FeedbackAttachLog"))->isChecked());

        QStringList progress;
        // Collects the progress text at each change of the submission, because the texts pass too
        // quickly to be polled for. The page is looked up each time, as a change can arrive when
        // it has already closed.
        connect(&m_fx->services->feedback->notifier(), &FeedbackSubmitNotifier::changed, this, [&] {
            if (FeedbackPage* shown = m_fx->page<FeedbackPage>())
                progress << shown->findChild<QLabel*>(QStringLiteral("FeedbackProgress"))->text();
        });
        QTest::mouseClick(buttonNamed(page, QStringLiteral("提交")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_fx->page<FeedbackPage>(), 15000);
        const QJsonObject report = m_fx->server.feedbackReports().last().toObject();
        // The toast has to carry the ID the server gave to this very report, so a fixed or stale
        // text would fail.
        QVERIFY2(ToastHelper::currentText().startsWith(QStringLiteral("✓ 反馈提交成功！反馈 ID：") +
                                                       report.value("feedback_id").toString()),
                 qPrintable(ToastHelper::currentText()));
        QVERIFY(progress.contains(QStringLiteral("正在上传截图 1/3…")));
        QVERIFY(progress.contains(QStringLiteral("正在上传截图 3/3…")));
        QCOMPARE(report.value("description").toString(), QStringLiteral("运行一段时间后卡住"));
        QCOMPARE(report.value("frequency").toString(), QStringLiteral("occasionally"));
        const QJsonArray urls = report.value("screenshot_urls").toArray();
        QCOMPARE(urls.size(), 3);
        // Compares the uploads byte for byte with the files, index by index; as the pictures
        // differ, a swapped pair would fail as well as a damaged one.
        for (int i = 0; i < 3; ++i) {
            QFile original(files[i]);
            QVERIFY(original.open(QIODevice::ReadOnly));
            QCOMPARE(m_fx->server.feedbackFile(urls[i].toString()), original.readAll());
        }
        QVERIFY(m_fx->server.feedbackFile(report.value("log_url").toString())
                    .contains("[Test] 反馈前的一行日志"));
        // A report that was sent must not come back as a draft when the page is next opened.
        QVERIFY(!storedDraft());
    }

    // The status decides whether trying again makes sense: a 500 may pass, so a retry button is
    // expected, while a 404 means that the channel is not open and no retry is offered.
    void failuresKeepTheDraft_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("retry");
        QTest::newRow("server error halfway") << 500 << "提交失败，请检查网络连接" << true;
        QTest::newRow("channel not open") << 404 << "反馈通道暂未开通，您的反馈已保留为草稿" << false;
    }
    void failuresKeepTheDraft() {
        QFETCH(int, status);
        QFETCH(QString, banner);
        QFETCH(bool, retry);
        FeedbackPage* page = open();
        fill(page, QStringLiteral("上传失败的反馈"));
        page->picker()->addFiles(images(2));
        connect(&m_fx->services->feedback->notifier(), &FeedbackSubmitNotifier::changed, this,
                [this, status] {
                    const FeedbackSubmissionState& state = m_fx->services->feedback->notifier().state();
                    // Waits until one screenshot has been uploaded before injecting the fault. Of
                    // the two pictures the first is therefore accepted and the second refused,
                    // which tests a submission broken off halfway and not one that fails at the
                    // start.
                    if (state.kind == FeedbackSubmissionState::Kind::uploading && state.uploaded == 1 &&
                        !state.uploadingLog) {
                        devserver::InjectedFault fault;
                        fault.path = QStringLiteral("/api/v1/feedback/upload");
                        fault.httpStatus = status;
                        m_fx->server.injectFault(fault);
                    }
                });
        QTest::mouseClick(buttonNamed(page, QStringLiteral("提交")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->bannerText(), banner, 15000);
        QCOMPARE(buttonNamed(page, QStringLiteral("重试")) != nullptr, retry);
        // One picture had already been uploaded, but no report may exist without the others.
        QVERIFY(m_fx->server.feedbackReports().isEmpty());
        QCOMPARE(storedDraft()->description, QStringLiteral("上传失败的反馈"));
        // Both local paths stay in the draft, the uploaded one included, so the user does not have
        // to choose the picture again.
        QCOMPARE(storedDraft()->screenshotLocalPaths.size(), 2);
        // Submitting stays possible in both rows, even where no retry button is offered.
        QVERIFY(buttonNamed(page, QStringLiteral("提交"))->isEnabled());
    }

    void cancellingAsksAndKeepsTheDraft() {
        FeedbackPage* page = open();
        fill(page, QStringLiteral("写了一半"));
        QTest::mouseClick(buttonNamed(page, QStringLiteral("取消")), Qt::LeftButton);
        OverlayDialog* dialog = nullptr;
        // The dialog is waited for and stored in one step; the doubled parentheses let the
        // assignment stand as the macro's condition.
        QTRY_VERIFY((
            dialog = m_fx->app->window()->findChild<OverlayDialog*>(QStringLiteral("FeedbackCancelDialog"))));
        QTest::mouseClick(buttonNamed(dialog, QStringLiteral("继续填写")), Qt::LeftButton);
        // The first dialog has to be gone before asking again, or the next search could find the
        // old one and click in it.
        QTRY_VERIFY(!m_fx->app->window()->findChild<OverlayDialog*>(QStringLiteral("FeedbackCancelDialog")));
        QVERIFY(m_fx->page<FeedbackPage>());
        QTest::mouseClick(buttonNamed(page, QStringLiteral("取消")), Qt::LeftButton);
        QTRY_VERIFY((
            dialog = m_fx->app->window()->findChild<OverlayDialog*>(QStringLiteral("FeedbackCancelDialog"))));
        QTest::mouseClick(buttonNamed(dialog, QStringLiteral("放弃")), Qt::LeftButton);
        QTRY_VERIFY(!m_fx->page<FeedbackPage>());
        // Giving up closes the page but does not throw away the text: the draft is there for the
        // next visit.
        QCOMPARE(storedDraft()->description, QStringLiteral("写了一半"));
    }

    void settingsOpenTheLogFolder() {
        AppLogFile::attach(m_fx->dir.filePath(QStringLiteral("logs")));
        // Sends file URLs to fileOpened() while the test runs, so that no file manager opens and
        // the folder can be checked.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "fileOpened");
        QTest::mouseClick(m_fx->shell()->topBar()->settingsButton(), Qt::LeftButton);
        // Looked up without waiting, so the settings dialog has to exist by the time the click
        // returns.
        auto* dialog = m_fx->app->window()->findChild<SettingsDialog*>();
        QVERIFY(dialog);
        QTest::mouseClick(buttonNamed(dialog, QStringLiteral("打开日志文件夹")), Qt::LeftButton);
        // The handler is global to the process, so it is removed before the comparison, which
        // leaves the function if it fails.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(m_openedFiles, QList<QUrl>{QUrl::fromLocalFile(m_fx->dir.filePath(QStringLiteral("logs")))});
    }

    // Pictures of the page with two screenshots attached, light and dark, at the process's scale
    // (QT_SCALE_FACTOR=1.5 gives the 150 % ones); saved to TARNWICK_SCREENSHOT_DIR when set.
    void pictures() {
        if (!qEnvironmentVariableIsSet("TARNWICK_SCREENSHOT_DIR"))
            QSKIP("TARNWICK_SCREENSHOT_DIR not set");
        const QString dir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
        QDir().mkpath(dir);
        QWidget* window = m_fx->app->window();
        window->resize(1200, 860);
        // Two pictures of the client itself (the store, light and dark) stand in for what a user attaches.
        QStringList shots;
        for (const bool dark : {false, true}) {
            Theme::instance().setDark(dark);
            // A picture taken during the change of theme would show the transition widget, so the
            // wait comes before each grab.
            QTRY_VERIFY(!window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
            shots << m_fx->dir.filePath(dark ? QStringLiteral("store-dark.png")
                                             : QStringLiteral("store.png"));
            QVERIFY(window->grab().save(shots.last()));
        }
        FeedbackPage* page = open();
        fill(page,
             QStringLiteral(
                 "打开“星梭示例助手”后，运行约十分钟界面会卡住，任务列表不再刷新，需要重启辅助才能恢复。"));
        page->picker()->addFiles(shots);
        // Removes any toast that attaching the pictures or filling in the form may have raised, so
        // that it does not cover the page in the pictures.
        ToastHelper::dismiss();
        const QString scale =
            qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? QStringLiteral("-150") : QString();
        for (const bool dark : {false, true}) {
            Theme::instance().setDark(dark);
            QTRY_VERIFY(!window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
            // Changing the theme can leave layout requests in the queue; they are carried out now
            // so that the grab shows the final layout.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            QVERIFY(window->grab().save(
                QDir(dir).filePath(QStringLiteral("feedback-%1%2.png").arg(dark ? "dark" : "light", scale))));
        }
        // Puts the shared theme back to light, since it outlives this test's client.
        Theme::instance().setDark(false);
    }
};

QTEST_MAIN(TestFeedbackPage)
#include "tst_feedback_page.moc"
