#include "core/DateFormatter.h"

#include <QTest>

using namespace tarnwick;
using namespace std::chrono;

class TestDateFormatter : public QObject {
    Q_OBJECT
private slots:
    void formatDate() {
        QCOMPARE(DateFormatter::formatDate(std::nullopt), QStringLiteral("-"));
        QCOMPARE(DateFormatter::formatDate(QDateTime(QDate(2025, 3, 7), QTime(23, 59))),
                 QStringLiteral("2025-03-07"));
        QCOMPARE(DateFormatter::formatDate(QDateTime(QDate(987, 11, 21), QTime(0, 0))),
                 QStringLiteral("987-11-21"));
    }

    void formatFileSize_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1 KB";
        QTest::newRow("1536 rounds up") << qint64(1536) << "2 KB";
        QTest::newRow("just below 1 MB") << qint64(1048575) << "1024 KB";
        QTest::newRow("1 MB") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1.5 GB") << qint64(1610612736) << "1.5 GB";
        QTest::newRow("beyond 32 bits") << qint64(5) * 1024 * 1024 * 1024 << "5.0 GB";
    }
    void formatFileSize() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DateFormatter::formatFileSize(bytes), text);
    }

    void formatDuration_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-5) << "0天 0小时 0分钟";
        QTest::newRow("59 s") << qint64(59) << "0分钟";
        QTest::newRow("1 h 5 min") << qint64(3900) << "1小时 5分钟";
        QTest::newRow("2 d 3 h") << qint64(2 * 86400 + 3 * 3600) << "2天 3小时 0分钟";
        QTest::newRow("exactly one day") << qint64(86400) << "1天 0小时 0分钟";
    }
    void formatDuration() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(DateFormatter::formatDuration(duration_cast<milliseconds>(std::chrono::seconds(seconds))),
                 text);
    }

    void formatRelativeTime_data() {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("text");
        const QDateTime now = kNow;
        QTest::newRow("an hour ago") << now.addSecs(-3600) << "今天";
        QTest::newRow("ahead of our clock") << now.addDays(2) << "今天";
        QTest::newRow("one day") << now.addDays(-1) << "昨天";
        QTest::newRow("47 hours is one whole day") << now.addSecs(-47 * 3600) << "昨天";
        QTest::newRow("six days") << now.addDays(-6) << "6天前";
        QTest::newRow("13 days") << now.addDays(-13) << "1周前";
        QTest::newRow("14 days") << now.addDays(-14) << "2周前";
        QTest::newRow("29 days") << now.addDays(-29) << "4周前";
        QTest::newRow("34 days") << QDateTime(QDate(2025, 2, 1), QTime(8, 0)) << "2月1日";
        QTest::newRow("400 days") << QDateTime(QDate(2024, 2, 1), QTime(8, 0)) << "2024年2月1日";
    }
    void formatRelativeTime() {
        QFETCH(QDateTime, date);
        QFETCH(QString, text);
        const ManualClock clock(kNow.toMSecsSinceEpoch());
        QCOMPARE(DateFormatter::formatRelativeTime(date, clock), text);
    }

private:
    const QDateTime kNow{QDate(2025, 3, 7), QTime(12, 0)};
};

QTEST_GUILESS_MAIN(TestDateFormatter)
#include "tst_dateformatter.moc"
