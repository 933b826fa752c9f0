/*
 * Hands non-screen code the current screen by forwarding to a weakly held key.
 */
#include "app/NavigatorService.h"

#include <stdexcept>

namespace tarnwick {

NavigatorService& NavigatorService::instance() {
    static NavigatorService service;
    return service;
}

void NavigatorService::setNavigatorKey(NavigatorKey* key) {
    if (!key)
        throw std::logic_error("NavigatorService: navigator key must not be null");
    // The flag outlasts the key: after the key is destroyed m_key is null, yet a second key is
    // still refused.
    if (m_keySet)
        throw std::logic_error("NavigatorService: navigator key is already set");
    m_key = key;
    m_keySet = true;
}

QObject* NavigatorService::currentContext() const {
    return m_key ? m_key->currentContext() : nullptr;
}

} // namespace tarnwick
