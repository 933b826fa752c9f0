/*
 * Stores each user's waiting events as one JSON text in the preferences. Every change reads the
 * whole list, edits it and writes it back. New events go to the current user's key, while reading
 * and removal take the key from the caller, so an upload can finish on the queue it began with
 * even if the user changes meanwhile.
 */
#include "analytics/AnalyticsQueueLocalDatasource.h"

#include "core/AppLogger.h"
#include "core/Md5.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace tarnwick {

namespace {
const QString kQueueKey = QStringLiteral("analytics_queue");
const QString kCurrentUserKey = QStringLiteral("current_username");
} // namespace

AnalyticsQueueLocalDatasource::AnalyticsQueueLocalDatasource(Preferences& preferences)
    : m_preferences(preferences) {}

QString AnalyticsQueueLocalDatasource::keyForUser(const QString& userName) {
    if (userName.isEmpty())
        return kQueueKey;
    return md5Hash(userName) + QLatin1Char('_') + kQueueKey;
}

QString AnalyticsQueueLocalDatasource::currentKey() const {
    return keyForUser(m_preferences.getString(kCurrentUserKey).value_or(QString()));
}

void AnalyticsQueueLocalDatasource::enqueue(const AnalyticsEvent& event) {
    const QString key = currentKey();
    QList<AnalyticsEvent> events = readAll(key);
    // At 1000 stored events one is dropped, leaving 999, and the new one makes 1000 again. The
    // loop also shortens a stored list that is over the limit.
    while (events.size() >= kMaxEvents)
        events.removeFirst();
    events.append(event);
    save(key, events);
}

void AnalyticsQueueLocalDatasource::removeBatch(const QString& key, int count) {
    if (count <= 0)
        return;
    QList<AnalyticsEvent> events = readAll(key);
    if (count < events.size()) {
        events.remove(0, count);
        save(key, events);
    } else {
        // Removing the key leaves no empty array behind; a missing key reads as an empty queue.
        m_preferences.remove(key);
    }
}

void AnalyticsQueueLocalDatasource::removeSent(const QString& key, const QList<AnalyticsEvent>& sent) {
    const QList<AnalyticsEvent> events = readAll(key);
    // Since the batch was read only the head can have been dropped and events appended, so the queue
    // starts with the unsent-and-not-dropped tail of the batch.
    for (qsizetype dropped = 0; dropped <= sent.size(); ++dropped) {
        const qsizetype still = sent.size() - dropped;
        // Tries the longest remaining tail first. With A, B, C sent and B, C, D queued, dropping
        // none fails, dropping one matches B, C, and two events are removed, leaving D. If all
        // were dropped, the empty tail matches and removeBatch does nothing for 0.
        if (still <= events.size() && std::equal(sent.begin() + dropped, sent.end(), events.begin())) {
            removeBatch(key, static_cast<int>(still));
            return;
        }
    }
}

QList<AnalyticsEvent> AnalyticsQueueLocalDatasource::readAll(const QString& key) {
    const QString text = m_preferences.getString(key).value_or(QString());
    if (text.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    QList<AnalyticsEvent> events;
    bool valid = doc.isArray();
    if (valid) {
        const QJsonArray list = doc.array();
        events.reserve(list.size());
        for (const QJsonValue& item : list) {
            const auto event = item.isObject() ? AnalyticsEvent::fromJson(item.toObject()) : std::nullopt;
            // One unreadable entry condemns the whole list; the events gathered so far are not
            // returned.
            if (!event) {
                valid = false;
                break;
            }
            events.append(*event);
        }
    }
    if (!valid) {
        AppLogger::debug(QStringLiteral("[Analytics] 队列数据损坏，已删除: %1").arg(key));
        m_preferences.remove(key);
        return {};
    }
    return events;
}

// Counting goes through readAll, so it parses the full text and also deletes a damaged queue.
int AnalyticsQueueLocalDatasource::length(const QString& key) {
    return static_cast<int>(readAll(key).size());
}

void AnalyticsQueueLocalDatasource::save(const QString& key, const QList<AnalyticsEvent>& events) {
    QJsonArray list;
    for (const AnalyticsEvent& event : events)
        list.append(event.toJson());
    m_preferences.setString(key, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

} // namespace tarnwick
