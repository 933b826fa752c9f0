#pragma once

#include <QObject>

namespace tarnwick {

// Handed to a request by a caller that may want to abandon it; `cancel()` aborts the request in flight,
// which then ends with a transport error of kind Cancelled. One token may serve several requests.
class CancelToken final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isCancelled() const { return m_cancelled; }
    void cancel() {
        if (m_cancelled)
            return;
        m_cancelled = true;
        emit cancelled();
    }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

} // namespace tarnwick
