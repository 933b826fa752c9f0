#include "core/JsonReaders.h"
#include "core/Md5.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace tarnwick;

class TestJsonReaders : public QObject {
    Q_OBJECT
private slots:
    void readers_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<double>("asDouble");
        QTest::addColumn<qint64>("asInt");
        QTest::addColumn<qint64>("asTimestamp");
        QTest::newRow("integer") << QJsonValue(42) << 42.0 << qint64(42) << qint64(42);
        QTest::newRow("real") << QJsonValue(12.9) << 12.9 << qint64(12) << qint64(12);
        QTest::newRow("negative real truncates toward zero")
            << QJsonValue(-2.7) << -2.7 << qint64(-2) << qint64(-2);
        QTest::newRow("integer text")
            << QJsonValue("1700000000") << 1700000000.0 << qint64(1700000000) << qint64(1700000000);
        QTest::newRow("real text") << QJsonValue("19.90") << 19.9 << qint64(0) << qint64(0);
        QTest::newRow("junk text") << QJsonValue("abc") << 0.0 << qint64(0) << qint64(0);
        QTest::newRow("empty text") << QJsonValue("") << 0.0 << qint64(0) << qint64(0);
        QTest::newRow("boolean") << QJsonValue(true) << 0.0 << qint64(0) << qint64(0);
        QTest::newRow("null") << QJsonValue() << 0.0 << qint64(0) << qint64(0);
        QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << 0.0 << qint64(0) << qint64(0);
        QTest::newRow("array") << QJsonValue(QJsonArray{1}) << 0.0 << qint64(0) << qint64(0);
        QTest::newRow("millisecond timestamps are not converted")
            << QJsonValue(qint64(1700000000123)) << 1700000000123.0 << qint64(1700000000123)
            << qint64(1700000000123);
        QTest::newRow("huge real does not overflow") << QJsonValue(1e300) << 1e300 << qint64(0) << qint64(0);
        QTest::newRow("largest exact integer") << QJsonValue(kMaxServerInteger) << double(kMaxServerInteger)
                                               << kMaxServerInteger << kMaxServerInteger;
        QTest::newRow("integer beyond the exact range")
            << QJsonValue(qint64(1) << 60) << double(qint64(1) << 60) << qint64(0) << qint64(0);
        QTest::newRow("negative integer beyond the exact range")
            << QJsonValue(-(qint64(1) << 60)) << -double(qint64(1) << 60) << qint64(0) << qint64(0);
        QTest::newRow("integer text beyond the exact range")
            << QJsonValue("9223372036854775807") << 9223372036854775807.0 << qint64(0) << qint64(0);
    }
    void readers() {
        QFETCH(QJsonValue, value);
        QFETCH(double, asDouble);
        QFETCH(qint64, asInt);
        QFETCH(qint64, asTimestamp);
        QCOMPARE(stringToDouble(value), asDouble);
        QCOMPARE(stringToInt(value), asInt);
        QCOMPARE(parseTimestamp(value), asTimestamp);
    }

    void timestampFromDateTimeText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("utc") << "2025-03-07T12:00:00Z" << qint64(1741348800);
        QTest::newRow("offset") << "2025-03-07T20:00:00+08:00" << qint64(1741348800);
        QTest::newRow("fraction") << "2025-03-07T12:00:00.750Z" << qint64(1741348800);
        QTest::newRow("no zone is local time")
            << "2025-03-07T12:00:00" << QDateTime(QDate(2025, 3, 7), QTime(12, 0)).toSecsSinceEpoch();
        QTest::newRow("not a date") << "2025-13-45T99:00:00Z" << qint64(0);
    }
    void timestampFromDateTimeText() {
        QFETCH(QString, text);
        QFETCH(qint64, seconds);
        QCOMPARE(parseTimestamp(QJsonValue(text)), seconds);
    }

    void md5OfUtf8Text_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << ""
                               << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("abc") << "abc"
                             << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("chinese as utf-8") << "中文"
                                          << "a7bac2239fcdcb3a067903d8077c4a07";
    }
    void md5OfUtf8Text() {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(md5Hash(text), digest);
    }
};

QTEST_GUILESS_MAIN(TestJsonReaders)
#include "tst_jsonreaders.moc"
