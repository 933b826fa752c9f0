#pragma once

#include "analytics/AnalyticsEvent.h"
#include "platform/Preferences.h"

#include <QList>
#include <QString>

namespace tarnwick {

// The persistent queue of events waiting for upload, one per user, in the preferences store. The key is
// "analytics_queue", prefixed with the MD5 hex of the active user name and "_" while a user is active
// ("current_username"); the value is a JSON array of events, oldest first, at most `kMaxEvents` long.
// Preferences writes are synchronous on the one event loop, so every operation below is complete and
// never interleaves with another.
class AnalyticsQueueLocalDatasource {
public:
    static constexpr int kMaxEvents = 1000;

    explicit AnalyticsQueueLocalDatasource(Preferences& preferences);

    // The key of the active user's queue right now.
    QString currentKey() const;
    static QString keyForUser(const QString& userName);

    // Appends to the active user's queue, first dropping the oldest event when it is full.
    void enqueue(const AnalyticsEvent& event);
    // Removes the first `count` events of the queue under `key` (the whole key when that is all of them).
    void removeBatch(const QString& key, int count);
    // Removes the events of an uploaded batch, which was the head of the queue when it was read. Events
    // of it that a full queue dropped meanwhile are gone already; nothing else is removed.
    void removeSent(const QString& key, const QList<AnalyticsEvent>& sent);
    // A stored text that is not a list of events is deleted and reads as empty.
    QList<AnalyticsEvent> readAll(const QString& key);
    int length(const QString& key);

private:
    void save(const QString& key, const QList<AnalyticsEvent>& events);

    Preferences& m_preferences;
};

} // namespace tarnwick
