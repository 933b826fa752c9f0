#pragma once

#include "app/Slot.h"

#include <QList>

namespace tarnwick {

// Replaces the default factory of one slot. Built with overrideWithValue / overrideWithFactory.
struct ProviderOverride {
    const void* slot = nullptr;
    std::function<std::shared_ptr<void>(ProviderContainer&)> factory;
};

using ProviderOverrides = QList<ProviderOverride>;

// Binds the slot to one existing instance.
template <typename T> ProviderOverride overrideWithValue(const Slot<T>& slot, std::shared_ptr<T> value) {
    return {&slot, [value = std::move(value)](ProviderContainer&) -> std::shared_ptr<void> { return value; }};
}

// Binds the slot to a factory, run once or on every read according to the slot's lifetime.
template <typename T>
ProviderOverride overrideWithFactory(const Slot<T>& slot, typename Slot<T>::Factory factory) {
    return {&slot, [factory = std::move(factory)](ProviderContainer& c) -> std::shared_ptr<void> {
                return factory(c);
            }};
}

} // namespace tarnwick
