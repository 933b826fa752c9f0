// The account records the server sends (sign-in, sign-up, user, membership, SDK tokens) and the stored
// user record read back from encrypted storage.
#include "FuzzInput.h"
#include "accounts/LoginResponseData.h"
#include "accounts/MembershipStatusResponse.h"
#include "accounts/RegisterResponseData.h"
#include "accounts/SdkTokenData.h"
#include "accounts/UserModel.h"

#include <exception>

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Logging is silenced before any decoder runs, and the raw bytes go to the stored-text reader
    // first because that text need not be a JSON object.
    fuzz::quietLogs();
    (void)UserModel::fromStoredText(QString::fromUtf8(fuzz::bytes(data, size)));
    const auto object = fuzz::jsonObject(data, size);
    if (!object)
        return 0;
    // Each decoder has its own try block, so a refusal by one still lets the next see the same
    // object.
    try {
        (void)LoginResponseData::fromJson(*object);
    } catch (const std::exception&) {
    }
    try {
        (void)RegisterResponseData::fromJson(*object);
    } catch (const std::exception&) {
    }
    try {
        // A throw from fromServerJson skips the round trip, but a failed require aborts and so
        // cannot be swallowed by the handler below.
        const UserModel user = UserModel::fromServerJson(*object);
        const auto back = UserModel::fromStoredText(user.toStoredText());
        fuzz::require(back.has_value(), "a decoded user record survives storage");
    } catch (const std::exception&) {
    }
    try {
        (void)MembershipStatusResponse::fromJson(*object);
    } catch (const std::exception&) {
    }
    // Nothing is caught from here on, so an exception in the expiry code is a finding. A missing
    // or non-string "expires_at" becomes an empty string.
    SdkTokenData token;
    token.expiresAt = object->value(QStringLiteral("expires_at")).toString();
    (void)token.expiresAtMs();
    (void)token.isExpired(1'700'000'000'000);
    return 0;
}
