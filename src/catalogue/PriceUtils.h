#pragma once

#include "catalogue/ScriptModel.h"

namespace tarnwick {

// Prices in yuan as real numbers.
class PriceUtils {
public:
    // The cheapest price option, or the base price (fen → yuan) when there are none; 0 below 1 fen.
    static double getLowestPrice(const ScriptModel& assistant);
    // 10000 and above: "<amount/10000 with one decimal>万"; below: two decimals.
    static QString formatPrice(double amount);
};

} // namespace tarnwick
