#pragma once

#include "app/AppServices.h"
#include "app/ProviderOverride.h"
#include "net/ApiSettings.h"

#include <QString>
#include <memory>

namespace tarnwick {

class Preferences;
class SecureDataService;

// Builds the single instances of the shared services once at start-up and binds them into their slots.
class ProviderConfig {
public:
    // `secureData` is the encrypted storage every secret goes through (the keyring in the client);
    // `scriptsDir` is where assistant packages live. `graph`, when given, receives the built services.
    static ProviderOverrides createProviderOverrides(std::shared_ptr<Preferences> preferences,
                                                     std::shared_ptr<SecureDataService> secureData,
                                                     ApiSettings apiSettings, QString scriptsDir = QString(),
                                                     std::shared_ptr<AppServices>* graph = nullptr,
                                                     NetworkTimings timings = {});
};

} // namespace tarnwick
