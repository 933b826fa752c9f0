/*
 * Deletes leftover credential entries and syncs once at the end: with only cred_password stored,
 * one removal and one sync; with none stored, neither.
 */
#include "app/StartupMaintenance.h"

#include "platform/Preferences.h"

namespace tarnwick {

void StartupMaintenance::removeLegacyCredentialKeys(Preferences& preferences) {
    bool removed = false;
    for (const char* key : {"cred_username", "cred_password", "cred_expires_at"}) {
        if (preferences.contains(QLatin1String(key))) {
            preferences.remove(QLatin1String(key));
            removed = true;
        }
    }
    if (removed)
        preferences.sync();
}

} // namespace tarnwick
