/*
 * Checks the local rules that run before a feedback upload, with no server involved: which
 * screenshot files are refused and why, how many fit, how sizes are worded, and under which
 * preference key a draft is kept. The tests share one temporary folder for the whole run, so each
 * uses its own file names there. Expected texts are compared in full, so a change of wording in
 * the rules has to be made here too.
 */
#include "core/Md5.h"
#include "feedback/FeedbackDraft.h"
#include "feedback/FeedbackFiles.h"
#include "feedback/ScreenshotRules.h"
#include "platform/Preferences.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

// What may be attached before anything is uploaded, and whose draft a user sees.
class TestFeedbackRules : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void refusalsBeforeUpload_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        const QDir dir(m_dir.path());
        QTest::newRow("png") << writeImage(dir, "a.png") << "";
        QTest::newRow("upper-case extension") << writeImage(dir, "SHOT.PNG") << "";
        QTest::newRow("jpeg") << writeImage(dir, "b.jpeg", "JPG") << "";
        QTest::newRow("gif") << writeBytes(dir, "c.gif", 100, "GIF89a")
                             << "不支持的图片格式 gif，仅支持 PNG / JPG";
        // With no extension the format name in the message is empty, which leaves the gap before
        // the comma.
        QTest::newRow("no extension")
            << writeBytes(dir, "notes", 10) << "不支持的图片格式 ，仅支持 PNG / JPG";
        // The leading bytes are a valid PNG signature, so size alone is what refuses this file.
        QTest::newRow("6 MB") << writeBytes(dir, "big.png", 6 * 1024 * 1024, "\x89PNG\r\n\x1a\n")
                              << "图片 big.png 超过 5MB 限制（6.0 MB）";
        // Extension and size both pass here, so the refusal has to come from the leading bytes.
        QTest::newRow("text named png")
            << writeBytes(dir, "fake.png", 100, "#!/bin/sh\n") << "图片 fake.png 不是有效的 PNG / JPG 文件";
    }
    void refusalsBeforeUpload() {
        QFETCH(QString, path);
        QFETCH(QString, refusal);
        QCOMPARE(ScreenshotRules::refusal(path).value_or(QString()), refusal);
    }

    void atMostThreeAreAttached() {
        const QDir dir(m_dir.path());
        QStringList four;
        for (int i = 0; i < 4; ++i)
            four << writeImage(dir, QStringLiteral("s%1.png").arg(i));
        const auto selection = ScreenshotRules::add({}, four);
        // The first three are kept in the order offered, and the fourth turns into a single
        // warning.
        QCOMPARE(selection.accepted, four.mid(0, 3));
        QCOMPARE(selection.warnings, QStringList{QStringLiteral("最多 3 张截图")});
        // A refused file does not take a place.
        const QString gif = writeBytes(dir, "x.gif", 100, "GIF89a");
        // One place is taken already; the GIF is refused with a warning and the PNG after it still
        // gets the second place.
        const auto mixed = ScreenshotRules::add({four[0]}, {gif, four[1]});
        QCOMPARE(mixed.accepted, (QStringList{four[0], four[1]}));
        QCOMPARE(mixed.warnings.size(), 1);
    }

    void sizeLabels_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("label");
        QTest::newRow("bytes") << qint64(1023) << "1023 B";
        QTest::newRow("kilobytes") << qint64(1536) << "1.5 KB";
        // Exactly 1 MiB still counts as kilobytes: 1048576 / 1024 = 1024.0.
        QTest::newRow("one mebibyte") << qint64(1024 * 1024) << "1024.0 KB";
        QTest::newRow("megabytes") << qint64(5 * 1024 * 1024) << "5.0 MB";
    }
    void sizeLabels() {
        QFETCH(qint64, bytes);
        QFETCH(QString, label);
        QCOMPARE(ScreenshotRules::sizeLabel(bytes), label);
    }

    void draftsArePerUser() {
        Preferences preferences(m_dir.filePath(QStringLiteral("prefs.ini")));
        FeedbackDraftLocalDatasource drafts(preferences);
        preferences.setString(QStringLiteral("current_username"), QStringLiteral("alice"));
        // The key is worked out from the current user at each call, so the same drafts object
        // follows the name changes below.
        QCOMPARE(drafts.draftKey(), md5Hash(QStringLiteral("alice")) + QStringLiteral("_feedback_draft"));
        FeedbackDraft mine;
        mine.issueType = FeedbackIssueType::uiIssue;
        mine.description = QStringLiteral("按钮错位");
        mine.frequency = FeedbackFrequency::often;
        mine.screenshotLocalPaths = {QStringLiteral("/tmp/a.png")};
        mine.updatedAt = 1'700'000'000'000;
        drafts.saveDraft(mine);
        QCOMPARE(drafts.loadDraft(), mine);

        preferences.setString(QStringLiteral("current_username"), QStringLiteral("bob"));
        QVERIFY(!drafts.loadDraft());
        preferences.remove(QStringLiteral("current_username"));
        QCOMPARE(drafts.draftKey(), QStringLiteral("feedback_draft"));
        QVERIFY(!drafts.loadDraft());

        preferences.setString(QStringLiteral("current_username"), QStringLiteral("alice"));
        // Switching users hid the draft without deleting it, since it stayed under alice's own
        // key.
        QCOMPARE(drafts.loadDraft(), mine);
    }

    void unreadableDraftsCountAsNone_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("not json") << "{oops";
        QTest::newRow("no time") << R"({"description":"x"})";
        QTest::newRow("paths not a list") << R"({"updated_at":1,"screenshot_local_paths":"a.png"})";
    }
    void unreadableDraftsCountAsNone() {
        QFETCH(QString, text);
        Preferences preferences(m_dir.filePath(QStringLiteral("corrupt.ini")));
        // No user is set in this file, so the plain key is the one loadDraft() reads; each row
        // overwrites the previous text.
        preferences.setString(QStringLiteral("feedback_draft"), text);
        QVERIFY(!FeedbackDraftLocalDatasource(preferences).loadDraft());
    }
};

QTEST_MAIN(TestFeedbackRules)
#include "tst_feedback_rules.moc"
