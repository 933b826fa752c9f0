/*
 * Checks the stored event queue on its own, without a server: which preference key it uses, its
 * size limit, removal from the head and how it reads damaged data. The queue keeps its events as a
 * JSON array in a single preference value, so tests can plant a stored state directly through the
 * preferences and then look at it through the queue. A fresh temporary directory per test keeps
 * these states apart.
 */
#include "analytics/AnalyticsQueueLocalDatasource.h"
#include "core/Md5.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarnwick;

namespace {
// The number appears in the name, timestamp and parameters, so comparing with makeEvent(n) tells
// exactly which event is at a position.
AnalyticsEvent makeEvent(int n) {
    AnalyticsEvent e;
    e.eventName = QStringLiteral("e%1").arg(n);
    e.timestamp = 1'700'000'000'000 + n;
    e.parameters = {{QStringLiteral("n"), n}};
    return e;
}
} // namespace

class tst_AnalyticsQueue : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every data row, so each one starts with a preferences file that
    // does not exist yet.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_prefs = std::make_unique<Preferences>(m_dir->filePath(QStringLiteral("prefs.ini")));
        m_queue = std::make_unique<AnalyticsQueueLocalDatasource>(*m_prefs);
    }

    void keyFollowsActiveUser() {
        QCOMPARE(m_queue->currentKey(), QStringLiteral("analytics_queue"));
        m_prefs->setString(QStringLiteral("current_username"), QStringLiteral("alice"));
        // The user name enters the key as a hash, not in plain form.
        QCOMPARE(m_queue->currentKey(),
                 md5Hash(QStringLiteral("alice")) + QStringLiteral("_analytics_queue"));
        // An empty name counts as no user and leads back to the shared key.
        m_prefs->setString(QStringLiteral("current_username"), QString());
        QCOMPARE(m_queue->currentKey(), QStringLiteral("analytics_queue"));
    }

    void fullQueueDropsOldest() {
        const QString key = m_queue->currentKey();
        QJsonArray full;
        for (int i = 0; i < AnalyticsQueueLocalDatasource::kMaxEvents; ++i)
            full.append(makeEvent(i).toJson());
        // Plants the full queue in its stored form in one write, in place of a thousand separate
        // enqueues.
        m_prefs->setString(key, QString::fromUtf8(QJsonDocument(full).toJson(QJsonDocument::Compact)));
        // The literal pins the limit: changing kMaxEvents makes this fail.
        QCOMPARE(m_queue->length(key), 1000);
        m_queue->enqueue(makeEvent(1000));
        const auto events = m_queue->readAll(key);
        QCOMPARE(events.size(), 1000);
        // Event 0 made room for event 1000, so the queue now runs from 1 to 1000.
        QCOMPARE(events.first(), makeEvent(1));
        QCOMPARE(events.last(), makeEvent(1000));
    }

    void removeBatchTakesFromTheHead() {
        const QString key = m_queue->currentKey();
        for (int i = 0; i < 5; ++i)
            m_queue->enqueue(makeEvent(i));
        m_queue->removeBatch(key, 0);
        QCOMPARE(m_queue->length(key), 5);
        m_queue->removeBatch(key, 2);
        QCOMPARE(m_queue->readAll(key).first(), makeEvent(2));
        // Asks for ten when three are left. The count is cut to what is there, and an emptied
        // queue removes its key instead of storing an empty array.
        m_queue->removeBatch(key, 10);
        QVERIFY(!m_prefs->contains(key));
    }

    void storedFormRoundTrips() {
        AnalyticsEvent e = makeEvent(7);
        e.userId = QStringLiteral("alice");
        m_queue->enqueue(e);
        const auto events = m_queue->readAll(m_queue->currentKey());
        QCOMPARE(events, QList<AnalyticsEvent>{e});
        const QJsonObject json = e.toJson();
        QCOMPARE(json.value(QStringLiteral("source")).toString(), QStringLiteral("client"));
        QCOMPARE(json.value(QStringLiteral("user_id")).toString(), QStringLiteral("alice"));
        // The key is present with a null value; a missing key would be undefined and fail here.
        QVERIFY(makeEvent(1).toJson().value(QStringLiteral("user_id")).isNull());
    }

    // The name and the timestamp are required, and an event lacking either is rejected. Other
    // fields fall back to defaults: the source "client", no user and no parameters. The timestamp
    // column is ignored in the rejected rows.
    void lenientReading_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("timestamp");
        QTest::newRow("real timestamp truncated")
            << R"({"event_name":"a","timestamp":12.9})" << true << qint64(12);
        QTest::newRow("defaults") << R"({"event_name":"a","timestamp":5})" << true << qint64(5);
        QTest::newRow("no name") << R"({"timestamp":5})" << false << qint64(0);
        QTest::newRow("no timestamp") << R"({"event_name":"a"})" << false << qint64(0);
    }
    void lenientReading() {
        QFETCH(QString, json);
        QFETCH(bool, valid);
        QFETCH(qint64, timestamp);
        const auto e = AnalyticsEvent::fromJson(QJsonDocument::fromJson(json.toUtf8()).object());
        QCOMPARE(e.has_value(), valid);
        if (valid) {
            QCOMPARE(e->timestamp, timestamp);
            QCOMPARE(e->source, QStringLiteral("client"));
            QVERIFY(!e->userId);
            QVERIFY(e->parameters.isEmpty());
        }
    }

    void corruptQueueIsRemoved_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not json") << QStringLiteral("{{{not json");
        QTest::newRow("object") << QStringLiteral(R"({"event_name":"a"})");
        // A valid array, but none of its entries is an event, so it is treated like unreadable
        // text.
        QTest::newRow("list of junk") << QStringLiteral(R"([1,2,3])");
    }
    void corruptQueueIsRemoved() {
        QFETCH(QString, stored);
        const QString key = m_queue->currentKey();
        m_prefs->setString(key, stored);
        // Reading is what removes the damaged value; it returns an empty list and deletes the key.
        QVERIFY(m_queue->readAll(key).isEmpty());
        QVERIFY(!m_prefs->contains(key));
        // The queue must be usable again right away, holding just the new event.
        m_queue->enqueue(makeEvent(1));
        QCOMPARE(m_queue->length(key), 1);
    }

private:
    // Declared in order of dependence, so the queue is destroyed before the preferences and the
    // directory goes last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<AnalyticsQueueLocalDatasource> m_queue;
};

QTEST_GUILESS_MAIN(tst_AnalyticsQueue)
#include "tst_analytics_queue.moc"
