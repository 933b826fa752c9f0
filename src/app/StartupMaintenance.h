#pragma once

namespace tarnwick {

class Preferences;

// House-keeping run at every start.
class StartupMaintenance {
public:
    // Removes "cred_username", "cred_password" and "cred_expires_at", plain-text credential keys of an
    // earlier storage layout, whatever the remember-me flags say.
    static void removeLegacyCredentialKeys(Preferences& preferences);
};

} // namespace tarnwick
