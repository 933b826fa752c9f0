#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace tarnwick {

// The one source of "now" for logic code. Production uses Clock::system(); tests hand a ManualClock to
// the objects they build and move time themselves.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

    static Clock& system();
};

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(qint64 startMs = QDateTime::currentMSecsSinceEpoch())
        : m_nowMs(startMs) {}
    qint64 nowMs() const override { return m_nowMs; }
    void setNowMs(qint64 ms) { m_nowMs = ms; }
    void advanceMs(qint64 ms) { m_nowMs += ms; }

private:
    qint64 m_nowMs;
};

} // namespace tarnwick
