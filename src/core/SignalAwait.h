#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tarnwick {

namespace signal_await_detail {

template <typename... A> struct ResultOf { using type = std::tuple<std::decay_t<A>...>; };
template <typename A> struct ResultOf<A> { using type = std::decay_t<A>; };
template <> struct ResultOf<> { using type = std::tuple<>; };

// The arguments a slot receives: a signal declared with a trailing QPrivateSignal tag (an empty class)
// hands no object for it, so the tag is left out.
template <typename... A> struct SlotArguments { using type = std::tuple<A...>; };
template <typename... A>
requires(sizeof...(A) > 0) struct SlotArguments<A...> {
    using all = std::tuple<A...>;
    static constexpr std::size_t count = sizeof...(A);
    template <std::size_t... I>
    static auto firstOf(std::index_sequence<I...>) -> std::tuple<std::tuple_element_t<I, all>...>;
    using type = std::conditional_t<std::is_empty_v<std::decay_t<std::tuple_element_t<count - 1, all>>>,
                                    decltype(firstOf(std::make_index_sequence<count - 1>{})), all>;
};

template <typename Tuple> struct ResultOfTuple;
template <typename... A> struct ResultOfTuple<std::tuple<A...>> : ResultOf<A...> {};

// A receiver may be destroyed from inside its own queued call, so it goes through the event loop.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// The answer to the awaiting coroutine lives apart from the awaiter so that a queued call that
// arrives after the awaiter is gone finds nothing to touch.
template <typename Result> struct State {
    std::coroutine_handle<> handle;
    std::optional<Result> result;
    // Receives the queued emission on the awaiting thread. Not the sender: a sender deleted right after
    // emitting (a dialog that finishes and deletes itself) would take the queued delivery with it.
    std::unique_ptr<QObject, DeleteLater> receiver{new QObject};
    QMetaObject::Connection fired;
    QMetaObject::Connection senderGone;
    std::unique_ptr<QTimer> timer;
    bool done = false;

    void finish() {
        if (done)
            return;
        done = true;
        QObject::disconnect(fired);
        QObject::disconnect(senderGone);
        if (timer)
            timer->stop();
        if (handle)
            handle.resume();
    }
};

template <typename Result, typename Tuple> struct Receiver;
template <typename Result, typename... B> struct Receiver<Result, std::tuple<B...>> {
    template <typename C, typename Signal>
    static QMetaObject::Connection connect(C* sender, Signal signal, QObject* receiver,
                                           std::weak_ptr<State<Result>> weak) {
        return QObject::connect(
            sender, signal, receiver,
            [weak](const B&... args) {
                const std::shared_ptr<State<Result>> state = weak.lock();
                if (!state || state->done)
                    return;
                if constexpr (sizeof...(B) == 1)
                    state->result.emplace(args...);
                else
                    state->result.emplace(Result(args...));
                state->finish();
            },
            Qt::QueuedConnection);
    }
};

template <typename Signal> struct SignalTraits;
template <typename C, typename... A> struct SignalTraits<void (C::*)(A...)> {
    using Sender = C;
    using Arguments = typename SlotArguments<A...>::type;
    using Result = typename ResultOfTuple<Arguments>::type;
    using State = signal_await_detail::State<Result>;

    static QMetaObject::Connection connect(C* sender, void (C::*signal)(A...), std::weak_ptr<State> weak) {
        const auto state = weak.lock();
        return Receiver<Result, Arguments>::connect(sender, signal, state->receiver.get(), std::move(weak));
    }
};

} // namespace signal_await_detail

// Awaits the next emission of `signal` by `sender`, like QCoro's qCoro(sender, signal, timeout), and
// answers its arguments (nullopt after the time-out or once the sender is destroyed). Unlike
// qCoro, a second emission queued before the first was delivered, or one delivered after the waiting
// coroutine has moved on, is ignored instead of resuming a coroutine that is no longer waiting here.
template <typename Sender, typename Signal> class SignalAwaiter {
    using Traits = signal_await_detail::SignalTraits<Signal>;
    using State = typename Traits::State;

public:
    SignalAwaiter(Sender* sender, Signal signal, std::chrono::milliseconds timeout)
        : m_sender(sender)
        , m_signal(signal)
        , m_timeout(timeout)
        , m_state(std::make_shared<State>()) {}
    SignalAwaiter(SignalAwaiter&&) noexcept = default;
    SignalAwaiter(const SignalAwaiter&) = delete;
    SignalAwaiter& operator=(const SignalAwaiter&) = delete;
    ~SignalAwaiter() {
        if (!m_state)
            return;
        m_state->done = true;
        QObject::disconnect(m_state->fired);
        QObject::disconnect(m_state->senderGone);
    }

    bool await_ready() const noexcept { return m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> handle) {
        m_state->handle = handle;
        const std::weak_ptr<State> weak = m_state;
        m_state->fired = Traits::connect(m_sender.data(), m_signal, weak);
        // The sender's destructor is no place to resume a coroutine: the answer is posted instead.
        m_state->senderGone = QObject::connect(m_sender.data(), &QObject::destroyed, [weak] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak] {
                    if (const std::shared_ptr<State> state = weak.lock())
                        state->finish();
                },
                Qt::QueuedConnection);
        });
        if (m_timeout.count() >= 0) {
            m_state->timer = std::make_unique<QTimer>();
            m_state->timer->setSingleShot(true);
            QObject::connect(m_state->timer.get(), &QTimer::timeout, m_state->timer.get(), [weak] {
                if (const std::shared_ptr<State> state = weak.lock())
                    state->finish();
            });
            m_state->timer->start(m_timeout);
        }
    }

    std::optional<typename Traits::Result> await_resume() { return std::move(m_state->result); }

private:
    QPointer<Sender> m_sender;
    Signal m_signal;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<State> m_state;
};

template <typename Sender, typename Signal>
auto awaitSignal(Sender* sender, Signal signal,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds{-1}) {
    using Declared = typename signal_await_detail::SignalTraits<Signal>::Sender;
    return SignalAwaiter<Declared, Signal>(sender, signal, timeout);
}

} // namespace tarnwick
