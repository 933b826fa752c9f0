#pragma once

#include "catalogue/ScriptModel.h"

#include <QDateTime>

namespace tarnwick {

// What an assistant's card offers for buying it.
enum class PurchaseOffer {
    none,  // free, delisted (not sold any more), or bought for good
    buy,   // paid, and the user has no running purchase (never bought, or the time ran out): "购买"
    renew, // paid, and the user's purchase still runs: "续费"
};

// `script` carries the user's purchase (status and expiry) as their own list reports it.
PurchaseOffer purchaseOfferFor(const ScriptModel& script, const QDateTime& now);

} // namespace tarnwick
