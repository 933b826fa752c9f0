#include "commerce/PurchaseOffer.h"

namespace tarnwick {

PurchaseOffer purchaseOfferFor(const ScriptModel& script, const QDateTime& now) {
    // The server sells neither delisted assistants nor renewals of them.
    if (script.isFree || script.isOffline || script.isForceOffline)
        return PurchaseOffer::none;
    if (script.status != ScriptStatus::purchased || (script.expireAt && *script.expireAt <= now))
        return PurchaseOffer::buy;
    return script.expireAt ? PurchaseOffer::renew : PurchaseOffer::none;
}

} // namespace tarnwick
