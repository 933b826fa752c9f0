#pragma once

#include "core/SignalAwait.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

// Wakes the callers that joined a fetch already under way.
class FetchFinished : public QObject {
    Q_OBJECT
signals:
    void finished();
};

// One fetch at a time for any number of callers: a call made while a fetch is under way waits for that
// fetch and gets its result instead of sending requests of its own. `detach()` makes the next call start
// a new fetch; the one under way still answers the callers that joined it. `fetch` is only called before
// `run` first suspends, so callers hand over a named function that outlives that point: GCC 12 destroys
// some temporaries of a `co_await` expression twice, and a capturing lambda is one of them.
template <typename T> class SharedFetch {
public:
    QCoro::Task<T> run(const std::function<QCoro::Task<T>()>& fetch) {
        const auto slot = m_slot;
        if (const std::shared_ptr<Flight> flight = *slot) {
            co_await awaitSignal(flight->notifier.get(), &FetchFinished::finished);
            // A copy for each caller: QCoro moves from a non-const lvalue handed to co_return.
            const T shared = *flight->result;
            co_return shared;
        }
        const auto flight = std::make_shared<Flight>();
        *slot = flight;
        T result = co_await fetch();
        flight->result = result;
        if (*slot == flight)
            slot->reset();
        emit flight->notifier->finished();
        co_return result;
    }

    void detach() { m_slot->reset(); }
    bool isRunning() const { return *m_slot != nullptr; }

private:
    struct Flight {
        std::unique_ptr<FetchFinished> notifier = std::make_unique<FetchFinished>();
        std::optional<T> result;
    };
    // Shared with the running coroutines, which never touch the owner after they resumed.
    std::shared_ptr<std::shared_ptr<Flight>> m_slot = std::make_shared<std::shared_ptr<Flight>>();
};

} // namespace tarnwick
