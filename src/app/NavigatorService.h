#pragma once

#include "app/NavigatorKey.h"

namespace tarnwick {

// The process-wide way for non-screen code to reach the current screen. Its navigator key is set
// exactly once, by start-up, before the dependency container exists.
class NavigatorService {
public:
    static NavigatorService& instance();

    // Throws std::logic_error when a key was already set (or `key` is null).
    void setNavigatorKey(NavigatorKey* key);
    NavigatorKey* navigatorKey() const { return m_key; }
    // The screen attached to the key; nullptr before the key is set or before the first frame.
    QObject* currentContext() const;

private:
    QPointer<NavigatorKey> m_key;
    bool m_keySet = false;
};

} // namespace tarnwick
