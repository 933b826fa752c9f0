#pragma once

#include <QObject>

namespace tarnwick {

// A signal to wait on (with a time limit) for work that keeps running when the waiter gives up.
class TaskCompletion : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void markFinished() {
        m_finished = true;
        emit finished();
    }
    bool isFinished() const { return m_finished; }

signals:
    void finished();

private:
    bool m_finished = false;
};

} // namespace tarnwick
