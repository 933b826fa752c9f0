/*
 * Finds an assistant's lowest price in yuan and turns amounts into display text.
 */
#include "catalogue/PriceUtils.h"

#include <algorithm>

namespace tarnwick {

double PriceUtils::getLowestPrice(const ScriptModel& assistant) {
    // The base price is converted, 1250 giving 12.5; option prices are returned as they are.
    if (assistant.priceOptions.isEmpty())
        return assistant.price < 1 ? 0.0 : static_cast<double>(assistant.price) / 100.0;
    const auto it =
        std::min_element(assistant.priceOptions.cbegin(), assistant.priceOptions.cend(),
                         [](const PriceOption& a, const PriceOption& b) { return a.price < b.price; });
    return it->price;
}

QString PriceUtils::formatPrice(double amount) {
    // 25000 gives "2.5万", 9999.5 gives "9999.50".
    if (amount >= 10000.0)
        return QString::number(amount / 10000.0, 'f', 1) + QStringLiteral("万");
    return QString::number(amount, 'f', 2);
}

} // namespace tarnwick
