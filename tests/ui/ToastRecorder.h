/*
 * Polls the current toast text every 10 ms and keeps it when it is not empty and differs from the
 * last entry; this needs a running event loop.
 */
#pragma once

#include "ui/kit/ToastHelper.h"

#include <QStringList>
#include <QTimer>

namespace tarnwick::test {

// Collects every toast text shown while it lives.
class ToastRecorder {
public:
    ToastRecorder() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const QString text = ToastHelper::currentText();
            if (!text.isEmpty() && (m_seen.isEmpty() || m_seen.constLast() != text))
                m_seen << text;
        });
        m_timer.start(10);
    }
    const QStringList& seen() const { return m_seen; }

private:
    QTimer m_timer;
    QStringList m_seen;
};

} // namespace tarnwick::test
