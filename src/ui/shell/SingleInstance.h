#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace tarnwick {

// Keeps one client per user: the first one listens on a local socket named after the user; a later
// launch asks it to bring its window to the front and then exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString key = defaultKey(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultKey();

    // True when this process is the first client (it now listens); false when another client answered
    // and was asked to show its window.
    bool tryAcquire(int connectTimeoutMs = 500);
    bool isPrimary() const { return m_server != nullptr; }
    QString key() const { return m_key; }

signals:
    void activationRequested();

private:
    QString m_key;
    QLocalServer* m_server = nullptr;
};

} // namespace tarnwick
