#pragma once

#include <QHash>
#include <QList>
#include <QObject>

#include <coroutine>

namespace tarnwick {

// Coroutines each waiting for a one-shot answer (a reply finishing, a job done), keyed by the object that
// answers. The answer comes through the event loop, never from inside the answering signal: code that
// aborts a request (a page going away) must not find the request's caller running again before the abort
// returns. An owner that is about to go has no event loop left to wait for, so it answers every waiting
// coroutine at once with resumeAll(), while the callers' objects still exist.
class PendingAnswers {
public:
    PendingAnswers() = default;
    PendingAnswers(const PendingAnswers&) = delete;
    PendingAnswers& operator=(const PendingAnswers&) = delete;

    // Awaits `signal` of `sender`; `context` owns this registry (the queued answer goes with it).
    template <typename Sender, typename Signal>
    auto waitFor(Sender* sender, Signal signal, QObject* context) {
        struct Awaiter {
            PendingAnswers& answers;
            Sender* sender;
            Signal signal;
            QObject* context;

            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) {
                answers.m_waiting.insert(sender, handle);
                QObject::connect(
                    sender, signal, context,
                    [answers = &answers, sender = sender] { answers->resume(sender); }, Qt::QueuedConnection);
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this, sender, signal, context};
    }

    // Resumes the coroutine waiting for `sender`, if one still is.
    void resume(QObject* sender) {
        if (const std::coroutine_handle<> waiting = m_waiting.take(sender))
            waiting.resume();
    }

    // Resumes every waiting coroutine, including any that a resumed caller starts meanwhile.
    void resumeAll() {
        while (!m_waiting.isEmpty())
            resume(m_waiting.begin().key());
    }

    QList<QObject*> senders() const { return m_waiting.keys(); }

private:
    QHash<QObject*, std::coroutine_handle<>> m_waiting;
};

} // namespace tarnwick
