#pragma once

#include "app/UnboundSlotError.h"

#include <QString>
#include <functional>
#include <memory>

namespace tarnwick {

class ProviderContainer;

enum class SlotLifetime {
    // One instance per container, built on first read.
    Shared,
    // The factory runs again on every read.
    PerUse,
};

// A named dependency slot with its default factory. Slots are declared once (app/Providers.h) and
// identified by their address; start-up replaces the factories of selected slots with overrides.
template <typename T> struct Slot {
    using Factory = std::function<std::shared_ptr<T>(ProviderContainer&)>;

    QString name;
    Factory defaultFactory;
    SlotLifetime lifetime = SlotLifetime::Shared;
};

// A slot whose default refuses: it must be bound at start-up, and reading it unbound throws
// UnboundSlotError with `message`.
template <typename T>
Slot<T> requiredSlot(QString name, QString message, SlotLifetime lifetime = SlotLifetime::Shared) {
    return Slot<T>{std::move(name),
                   [message = std::move(message)](ProviderContainer&) -> std::shared_ptr<T> {
                       throw UnboundSlotError(message);
                   },
                   lifetime};
}

} // namespace tarnwick
