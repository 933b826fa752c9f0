#pragma once

#include "app/ProviderOverride.h"

#include <QHash>
#include <QSet>
#include <vector>

namespace tarnwick {

// The dependency container: components are read from named slots (app/Providers.h). Overrides given at
// construction replace the default factories of their slots. Shared slots hold one instance for the
// container's life; per-use slots run their factory on every read. Disposal hooks registered by
// factories run, newest first, when the container is destroyed.
class ProviderContainer {
public:
    explicit ProviderContainer(ProviderOverrides overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    // Throws UnboundSlotError for a refusing slot that was not bound, and std::logic_error when a
    // factory (directly or indirectly) reads its own slot.
    template <typename T> std::shared_ptr<T> read(const Slot<T>& slot) {
        if (slot.lifetime == SlotLifetime::Shared) {
            if (const auto it = m_instances.constFind(&slot); it != m_instances.constEnd())
                return std::static_pointer_cast<T>(*it);
        }
        auto instance = std::static_pointer_cast<T>(
            build(&slot, slot.name, [&]() -> std::shared_ptr<void> { return slot.defaultFactory(*this); }));
        if (slot.lifetime == SlotLifetime::Shared)
            m_instances.insert(&slot, instance);
        return instance;
    }

    bool isOverridden(const void* slot) const { return m_overrides.contains(slot); }

    // For factories: run `hook` when the container is destroyed (for example to stop a server).
    void onDispose(std::function<void()> hook);

private:
    std::shared_ptr<void> build(const void* slot, const QString& name,
                                const std::function<std::shared_ptr<void>()>& defaultFactory);

    QHash<const void*, std::function<std::shared_ptr<void>(ProviderContainer&)>> m_overrides;
    QHash<const void*, std::shared_ptr<void>> m_instances;
    QSet<const void*> m_building;
    std::vector<std::function<void()>> m_disposeHooks;
};

} // namespace tarnwick
