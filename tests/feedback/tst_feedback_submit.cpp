/*
 * Runs whole feedback submissions through FeedbackSubmitNotifier against a real ServerFixture,
 * then compares the notifier's state, the server's request counts and stored files, and the saved
 * draft. Several tests hook the notifier's changed signal to break the server or swap a file at a
 * chosen point between two uploads. A success clears the draft, while the failure tests that save
 * one expect it to survive. Every test gets a new server, client and services from init(), so
 * counts and reports start at zero.
 */
#include "accounts/ServerFixture.h"
#include "feedback/FeedbackDraft.h"
#include "feedback/FeedbackFiles.h"
#include "feedback/FeedbackServices.h"
#include "feedback/FeedbackSubmitNotifier.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kUpload = QStringLiteral("/api/v1/feedback/upload");
// This is a leading part of kUpload, yet a test expects no requests here after two uploads, so the
// server's counts have to go by the whole path.
const QString kSubmit = QStringLiteral("/api/v1/feedback");
} // namespace

// The submission against the reference server: screenshots one by one, the support log, the report.
class TestFeedbackSubmit : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerFixture> m_fx;
    std::unique_ptr<FeedbackServices> m_feedback;
    ManualClock m_clock{1'765'000'000'000};

    // Every field is fixed, so a draft loaded after a failed submission can be compared with a
    // second call to this method.
    FeedbackDraft someDraft() const {
        FeedbackDraft draft;
        draft.description = QStringLiteral("启动后闪退");
        draft.updatedAt = 1;
        return draft;
    }
    // Blocks until the submission ends, while the changed handlers connected by a test run inside
    // the wait. An empty result means failure, with the reason left in notifier().state(). The
    // spaces around the description are there so that the stored report can show they were
    // trimmed.
    std::optional<FeedbackSubmissionResponse> send(const QStringList& screenshots, const QString& log = {}) {
        return QCoro::waitFor(
            m_feedback->notifier().submit(QStringLiteral("  启动后闪退  "), FeedbackFrequency::often,
                                          FeedbackIssueType::startupFailure, screenshots, log));
    }

private slots:
    void init() {
        m_fx = std::make_unique<ServerFixture>();
        QString error;
        QVERIFY2(m_fx->start(&error), qPrintable(error));
        QCoro::waitFor(m_fx->signIn());
        // Drafts are keyed by the current user, so the name is set before any test saves one.
        m_fx->preferences.setString(QStringLiteral("current_username"), QStringLiteral("demo2026"));
        m_feedback = std::make_unique<FeedbackServices>(*m_fx->client, m_fx->preferences, m_clock);
    }
    void cleanup() {
        if (m_fx)
            m_fx->closeClient();
        // The services were built on the client and preferences of the fixture, so they are
        // released before it.
        m_feedback.reset();
        m_fx.reset();
    }

    void threeScreenshotsAreSubmittedInUploadOrder() {
        const QDir dir(m_fx->dir.path());
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
        QStringList files;
        // Different colours and widths (40, 41, 42) give each file its own bytes, so pictures
        // swapped on the way would fail the comparison below.
        for (int i = 0; i < 3; ++i)
            files << writeImage(dir, QStringLiteral("shot%1.png").arg(i), "PNG", colours[i],
                                QSize(40 + i, 30));
        m_feedback->drafts().saveDraft(someDraft());
        QList<FeedbackSubmissionState> states;
        // Copies the state at every signal, because the notifier shows only the current one and
        // the progress would be lost once send() returns.
        connect(&m_feedback->notifier(), &FeedbackSubmitNotifier::changed, this,
                [&] { states << m_feedback->notifier().state(); });

        const auto response = send(files);
        QVERIFY(response);
        QVERIFY(response->feedbackId.startsWith(QStringLiteral("fb-")));
        QCOMPARE(states.first().kind, FeedbackSubmissionState::Kind::uploading);
        QCOMPARE(states.first().total, 3);
        // The first state has nothing uploaded and each finished upload adds one, so index 3 is
        // the state after the third picture.
        QCOMPARE(states[3].uploaded, 3);
        QCOMPARE(states.last().kind, FeedbackSubmissionState::Kind::success);

        const QJsonObject report = m_fx->server.feedbackReports().last().toObject();
        QCOMPARE(report.value("issue_type").toString(), QStringLiteral("startup_failure"));
        QCOMPARE(report.value("description").toString(), QStringLiteral("启动后闪退"));
        QCOMPARE(report.value("frequency").toString(), QStringLiteral("often"));
        QCOMPARE(report.value("timestamp").toInteger(), m_clock.nowMs());
        const QJsonArray urls = report.value("screenshot_urls").toArray();
        QCOMPARE(urls.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QFile original(files[i]);
            QVERIFY(original.open(QIODevice::ReadOnly));
            // The URL at position i must lead to the bytes of file i, which proves both the order
            // and that the files arrive unaltered.
            QCOMPARE(m_fx->server.feedbackFile(urls[i].toString()), original.readAll());
        }
        QCOMPARE(report.value("log_url").toString(), QString());
        // An accepted report removes the draft saved above.
        QVERIFY(!m_feedback->drafts().loadDraft());
    }

    void anUploadFailingHalfwaySubmitsNothing() {
        const QDir dir(m_fx->dir.path());
        const QStringList files{writeImage(dir, "a.png"), writeImage(dir, "b.png"), writeImage(dir, "c.png")};
        m_feedback->drafts().saveDraft(someDraft());
        // The second upload meets a server error.
        connect(&m_feedback->notifier(), &FeedbackSubmitNotifier::changed, this, [this] {
            const FeedbackSubmissionState& state = m_feedback->notifier().state();
            // Waiting for uploaded == 1 lets the first picture through. This relies on changed
            // being emitted before the next upload request goes out.
            if (state.kind == FeedbackSubmissionState::Kind::uploading && state.uploaded == 1) {
                devserver::InjectedFault fault;
                fault.path = kUpload;
                fault.httpStatus = 500;
                m_fx->server.injectFault(fault);
            }
        });
        QVERIFY(!send(files));
        const FeedbackSubmissionState& state = m_feedback->notifier().state();
        QCOMPARE(state.kind, FeedbackSubmissionState::Kind::error);
        QVERIFY(state.failure->is(FailureKind::FeedbackNetwork));
        QCOMPARE(state.failure->message(), QStringLiteral("反馈网络异常"));
        // One accepted upload plus one answered with 500: that error is not retried, and the third
        // picture is never tried.
        QCOMPARE(m_fx->server.requestCount(QStringLiteral("POST"), kUpload), 2);
        QCOMPARE(m_fx->server.requestCount(QStringLiteral("POST"), kSubmit), 0);
        QVERIFY(m_fx->server.feedbackReports().isEmpty());
        QCOMPARE(m_feedback->drafts().loadDraft(), someDraft());
    }

    // An upload whose answer is cut off is sent once more when the server can be reached again; the
    // screenshot the server took before is not sent again, and the report names each picture once.
    // When the second try is cut off too, the user's next submission still sends only what the server
    // has not taken.
    void anUploadCutOffIsSentOnceMoreAndTakenScreenshotsNeverAgain_data() {
        QTest::addColumn<int>("cuts");
        QTest::addColumn<int>("uploadsAfterFirstSubmission");
        QTest::addColumn<int>("uploadsInAll");
        // Picture 1, picture 2 cut off, picture 2 again, picture 3: four uploads, and no second
        // submission is needed.
        QTest::newRow("second try answered") << 1 << 4 << 4;
        // Picture 1 and two cut-off tries of picture 2 make three. The next submission sends
        // pictures 2 and 3, which makes five in all.
        QTest::newRow("second try cut off too") << 2 << 3 << 5;
    }
    void anUploadCutOffIsSentOnceMoreAndTakenScreenshotsNeverAgain() {
        QFETCH(int, cuts);
        QFETCH(int, uploadsAfterFirstSubmission);
        QFETCH(int, uploadsInAll);
        const QDir dir(m_fx->dir.path());
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
        QStringList files;
        for (int i = 0; i < 3; ++i)
            files << writeImage(dir, QStringLiteral("cut%1.png").arg(i), "PNG", colours[i],
                                QSize(30 + i, 20));
        // Arms the drops a single time, so another signal with uploaded == 1 cannot add more.
        bool armed = false;
        const auto cut = connect(&m_feedback->notifier(), &FeedbackSubmitNotifier::changed, this, [&] {
            const FeedbackSubmissionState& state = m_feedback->notifier().state();
            if (!armed && state.kind == FeedbackSubmissionState::Kind::uploading && state.uploaded == 1) {
                armed = true;
                m_fx->server.dropNext(kUpload, cuts);
            }
        });
        const bool sent = send(files).has_value();
        // One cut is absorbed by the retry inside the submission; two cuts make it fail.
        QCOMPARE(sent, cuts == 1);
        QCOMPARE(m_fx->server.requestCount(QStringLiteral("POST"), kUpload), uploadsAfterFirstSubmission);
        disconnect(cut);
        if (!sent) {
            QVERIFY(m_feedback->notifier().state().failure->is(FailureKind::FeedbackNetwork));
            // The same paths are passed again, and the notifier has to remember which of them the
            // server already took.
            QVERIFY(send(files));
        }
        QCOMPARE(m_fx->server.requestCount(QStringLiteral("POST"), kUpload), uploadsInAll);
        // Even when the user had to submit twice, only one report may exist.
        QCOMPARE(m_fx->server.feedbackReports().size(), 1);
        const QJsonArray urls =
            m_fx->server.feedbackReports().last().toObject().value("screenshot_urls").toArray();
        QCOMPARE(urls.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QFile original(files[i]);
            QVERIFY(original.open(QIODevice::ReadOnly));
            QCOMPARE(m_fx->server.feedbackFile(urls[i].toString()), original.readAll());
        }
    }

    // A draft keeps paths, not files: by the time the report is sent a file may be gone, grown or
    // replaced. Each is judged again before the first upload, so nothing reaches the server.
    void restoredScreenshotsAreJudgedAgainBeforeAnyUpload_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("message");
        // The explicit length takes exactly the eight signature bytes.
        const QByteArray png("\x89PNG\r\n\x1a\n", 8);
        // One byte over the limit is refused, although the size in the message still rounds to 5.0
        // MB.
        QTest::newRow("grown past the limit")
            << "big.png" << qint64(5 * 1024 * 1024 + 1) << png << "图片 big.png 超过 5MB 限制（5.0 MB）";
        QTest::newRow("replaced by a script") << "fake.png" << qint64(64) << QByteArray("#!/bin/sh\n")
                                              << "图片 fake.png 不是有效的 PNG / JPG 文件";
        QTest::newRow("another format")
            << "anim.gif" << qint64(64) << QByteArray("GIF89a") << "不支持的图片格式 gif，仅支持 PNG / JPG";
        // An empty name tells the test to write no file and use a path that does not exist.
        QTest::newRow("gone") << "" << qint64(0) << QByteArray() << "图片 gone.png 无法读取";
    }
    void restoredScreenshotsAreJudgedAgainBeforeAnyUpload() {
        QFETCH(QString, name);
        QFETCH(qint64, bytes);
        QFETCH(QByteArray, head);
        QFETCH(QString, message);
        const QDir dir(m_fx->dir.path());
        const QString bad =
            name.isEmpty() ? dir.filePath(QStringLiteral("gone.png")) : writeBytes(dir, name, bytes, head);
        FeedbackDraft draft = someDraft();
        // The good picture comes first, so zero uploads below proves that the whole list is judged
        // before anything is sent.
        draft.screenshotLocalPaths = {writeImage(dir, QStringLiteral("fine.png")), bad};
        m_feedback->drafts().saveDraft(draft);

        QVERIFY(!send(m_feedback->drafts().loadDraft()->screenshotLocalPaths));
        const FeedbackSubmissionState& state = m_feedback->notifier().state();
        QCOMPARE(state.kind, FeedbackSubmissionState::Kind::error);
        QVERIFY(state.failure->is(FailureKind::FeedbackRequest));
        QCOMPARE(state.failure->message(), message);
        QCOMPARE(m_fx->server.requestCount(QStringLiteral("POST"), kUpload), 0);
        QVERIFY(m_fx->server.feedbackReports().isEmpty());
        // The draft is kept whole, including the refused path, so the user loses nothing by the
        // refusal.
        QCOMPARE(m_feedback->drafts().loadDraft(), draft);
    }

    // A file that grows or changes after the check (while earlier screenshots upload) is judged by the
    // bytes read for the upload, and no more than the limit (plus one byte) is read.
    void aScreenshotChangedDuringTheUploadsIsRefusedByWhatIsRead_data() {
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<QString>("message");
        QByteArray grown("\x89PNG\r\n\x1a\n", 8);
        grown.append(QByteArray(6 * 1024 * 1024, 'x'));
        // This message gives no size, unlike the one from the earlier check: reading stops just
        // past the limit, so the full size is not known.
        QTest::newRow("grown") << grown << "图片 second.png 超过 5MB 限制";
        QTest::newRow("replaced") << QByteArray("MZ\x90\x00 not a picture")
                                  << "图片 second.png 不是有效的 PNG / JPG 文件";
    }
    void aScreenshotChangedDuringTheUploadsIsRefusedByWhatIsRead() {
        QFETCH(QByteArray, replacement);
        QFETCH(QString, message);
        const QDir dir(m_fx->dir.path());
        const QStringList files{writeImage(dir, QStringLiteral("first.png")),
                                writeImage(dir, QStringLiteral("second.png"))};
        // By the time uploaded is 1 both files have passed the first check, and the second has not
        // yet been read for its upload.
        connect(&m_feedback->notifier(), &FeedbackSubmitNotifier::changed, this, [&] {
            const FeedbackSubmissionState& state = m_feedback->notifier().state();
            if (state.kind == FeedbackSubmissionState::Kind::uploading && state.uploaded == 1) {
                // The file closes at the end of this block, so the replacement is on disk before
                // the notifier goes on.
                QFile second(files[1]);
                QVERIFY(second.open(QIODevice::WriteOnly | QIODevice::Truncate));
                second.write(replacement);
            }
        });
        QVERIFY(!send(files));
        const FeedbackSubmissionState& state = m_feedback->notifier().state();
        QVERIFY(state.failure->is(FailureKind::FeedbackRequest));
        QCOMPARE(state.failure->message(), message);
        // Only the first picture was sent; the second was refused after reading, before any
        // request for it.
        QCOMPARE(m_fx->server.requestCount(QStringLiteral("POST"), kUpload), 1);
        QVERIFY(m_fx->server.feedbackReports().isEmpty());
    }

    void failuresByStatus_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        // The kind travels as an int, which QFETCH can handle without registering the enum as a
        // metatype.
        QTest::addColumn<QString>("message");
        QTest::newRow("upload 404") << kUpload << 404 << int(FailureKind::FeedbackEndpointNotReady)
                                    << "反馈通道暂未开通，您的反馈已保留为草稿";
        QTest::newRow("submit 404") << kSubmit << 404 << int(FailureKind::FeedbackEndpointNotReady)
                                    << "反馈通道暂未开通，您的反馈已保留为草稿";
        // A 502 is reported as a network failure, whereas a 404 means the endpoint is not there
        // yet and has its own kind and text.
        QTest::newRow("submit 502") << kSubmit << 502 << int(FailureKind::FeedbackNetwork) << "反馈网络异常";
    }
    void failuresByStatus() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(int, kind);
        QFETCH(QString, message);
        devserver::InjectedFault fault;
        fault.path = path;
        fault.httpStatus = status;
        // The report carries an idempotency key, so a busy server is asked again: it stays busy.
        fault.count = 4;
        m_fx->server.injectFault(fault);
        m_feedback->drafts().saveDraft(someDraft());
        // One screenshot is enough to reach both endpoints, so the same call serves the upload
        // rows and the submit rows.
        QVERIFY(!send({writeImage(QDir(m_fx->dir.path()), "one.png")}));
        const std::optional<Failure>& failure = m_feedback->notifier().state().failure;
        QVERIFY(failure);
        QCOMPARE(int(failure->kind()), kind);
        QCOMPARE(failure->message(), message);
        // The 404 text tells the user the feedback was kept as a draft, so the draft really has to
        // be there.
        QVERIFY(m_feedback->drafts().loadDraft());
    }

    void aRefusedRequestShowsTheServersMessage() {
        // The server judges the report itself: a description it cannot take is refused with its text.
        QVERIFY(!QCoro::waitFor(m_feedback->notifier().submit(QStringLiteral("   "), FeedbackFrequency::once,
                                                              FeedbackIssueType::other, {})));
        const std::optional<Failure>& failure = m_feedback->notifier().state().failure;
        // A refusal by the server has the same kind as a screenshot refused locally, so the
        // message is what tells the two apart.
        QVERIFY(failure->is(FailureKind::FeedbackRequest));
        QCOMPARE(failure->message(), QStringLiteral("问题描述不能为空且不超过5000字"));
    }

    void theSupportLogTravelsSanitisedUnderLogUrl() {
        const QString log = m_fx->dir.filePath(QStringLiteral("tarnwick.log"));
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A line an older client might have written in the clear.
        file.write("2026-12-15T10:00:00 I [Main] 启动\n2026-12-15T10:00:01 E refresh_token=rf-leak-42\n");
        // Closing flushes the lines to disk before the submission reads the log by its path.
        file.close();
        QVERIFY(send({}, log));
        const QJsonObject report = m_fx->server.feedbackReports().last().toObject();
        const QString logUrl = report.value("log_url").toString();
        QVERIFY(!logUrl.isEmpty());
        const QByteArray received = m_fx->server.feedbackFile(logUrl);
        // Both sides are checked: the harmless line survives, and the token value on the next line
        // is gone.
        QVERIFY(received.contains("[Main] 启动"));
        QVERIFY(!received.contains("rf-leak-42"));
        QVERIFY(report.value("screenshot_urls").toArray().isEmpty());
    }

    // A missing log endpoint only leaves log_url empty. A screenshot upload answered with 404
    // fails the whole submission, and so does a failed log upload in CrashReportSender, where the
    // log is the point of the report.
    void aLogTheServerRefusesDoesNotCostTheReport() {
        const QString log = writeBytes(QDir(m_fx->dir.path()), "tarnwick.log", 64, "line\n");
        devserver::InjectedFault fault;
        fault.path = QStringLiteral("/api/v1/feedback/log");
        fault.httpStatus = 404;
        m_fx->server.injectFault(fault);
        QVERIFY(send({}, log));
        QCOMPARE(m_fx->server.feedbackReports().last().toObject().value("log_url").toString(), QString());
    }

    void theServerJudgesAttachmentsByContent() {
        // A file that is not an image is refused by the server too, whatever it is called.
        const QString fake = writeBytes(QDir(m_fx->dir.path()), "fake.png", 64, "#!/bin/sh\n");
        // Calling the API directly goes past the check that the notifier makes before its first
        // upload.
        const Result<QString> url = QCoro::waitFor(m_feedback->api().uploadScreenshot(fake));
        QVERIFY(url.isFailure());
        QVERIFY(url.failure()->is(FailureKind::FeedbackRequest));
        // The literal is split after \x7f because the E that follows is a hex digit and would be
        // read as part of the escape. The length 6 counts that byte, the three letters and the two
        // bytes after them.
        const Result<QString> binaryLog = QCoro::waitFor(m_feedback->api().uploadLog(QByteArray("\x7f"
                                                                                                "ELF\x02\x01",
                                                                                                6)));
        QVERIFY(binaryLog.isFailure());
        QCOMPARE(binaryLog.failure()->message(), QStringLiteral("仅支持文本日志"));
    }
};

QTEST_MAIN(TestFeedbackSubmit)
#include "tst_feedback_submit.moc"
