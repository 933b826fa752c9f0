/*
 * Resolves slots by address, preferring an override's factory to the default; read caches the
 * result of shared slots. Disposal hooks run in the destructor body, while the overrides and
 * cached instances still exist.
 */
#include "app/ProviderContainer.h"

#include <stdexcept>

namespace tarnwick {

ProviderContainer::ProviderContainer(ProviderOverrides overrides) {
    // A later override of the same slot wins, like a later assignment.
    for (ProviderOverride& o : overrides)
        m_overrides.insert(o.slot, std::move(o.factory));
}

ProviderContainer::~ProviderContainer() {
    for (auto it = m_disposeHooks.rbegin(); it != m_disposeHooks.rend(); ++it)
        (*it)();
}

void ProviderContainer::onDispose(std::function<void()> hook) {
    m_disposeHooks.push_back(std::move(hook));
}

std::shared_ptr<void> ProviderContainer::build(const void* slot, const QString& name,
                                               const std::function<std::shared_ptr<void>()>& defaultFactory) {
    if (m_building.contains(slot))
        throw std::logic_error("dependency cycle at slot " + name.toStdString());
    m_building.insert(slot);
    // Clears the mark on return and on throw alike, so a slot whose factory failed can be read
    // again without being taken for a cycle.
    struct Done {
        QSet<const void*>& building;
        const void* slot;
        ~Done() { building.remove(slot); }
    } done{m_building, slot};
    if (const auto it = m_overrides.constFind(slot); it != m_overrides.constEnd())
        return (*it)(*this);
    return defaultFactory();
}

} // namespace tarnwick
