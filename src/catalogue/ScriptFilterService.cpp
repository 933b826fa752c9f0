#include "catalogue/ScriptFilterService.h"

#include "catalogue/PriceUtils.h"

#include <algorithm>
#include <functional>

namespace tarnwick {

ScriptFilterService::ScriptFilterService(const Clock* clock)
    : m_clock(clock ? *clock : Clock::system()) {}

QList<ScriptModel> ScriptFilterService::apply(const QList<ScriptModel>& scripts,
                                              const ScriptFilterConfig& config) const {
    return sort(filter(scripts, config), config);
}

QList<ScriptModel> ScriptFilterService::filter(const QList<ScriptModel>& scripts,
                                               const ScriptFilterConfig& config) const {
    const bool byTag = config.tagId && !config.tagId->isEmpty();
    const QString keyword = config.keyword.toLower();
    QList<ScriptModel> out;
    for (const ScriptModel& s : scripts) {
        if (byTag && !s.tagIds.contains(*config.tagId))
            continue;
        if (!keyword.isEmpty()) {
            const bool hit = s.name.toLower().contains(keyword) ||
                             s.description.toLower().contains(keyword) ||
                             s.creatorName.toLower().contains(keyword) ||
                             std::any_of(s.tags.cbegin(), s.tags.cend(),
                                         [&](const QString& t) { return t.toLower().contains(keyword); });
            if (!hit)
                continue;
        }
        out.append(s);
    }
    return out;
}

QList<ScriptModel> ScriptFilterService::sort(const QList<ScriptModel>& scripts,
                                             const ScriptFilterConfig& config) const {
    if (!config.sortBy)
        return scripts;
    const QString& key = *config.sortBy;
    // Ascending "less than"; descending swaps the operands.
    std::function<bool(const ScriptModel&, const ScriptModel&)> less;
    if (key == QLatin1String("newest") || key == QLatin1String("purchaseTime") ||
        key == QLatin1String("updated_at") || key == QLatin1String("downloads")) {
        less = [](const ScriptModel& a, const ScriptModel& b) { return a.updatedAt < b.updatedAt; };
    } else if (key == QLatin1String("price")) {
        less = [](const ScriptModel& a, const ScriptModel& b) {
            return PriceUtils::getLowestPrice(a) < PriceUtils::getLowestPrice(b);
        };
    } else if (key == QLatin1String("name")) {
        less = [](const ScriptModel& a, const ScriptModel& b) { return a.name < b.name; };
    } else if (key == QLatin1String("validity")) {
        const QDateTime never = m_clock.now().addDays(9999);
        less = [never](const ScriptModel& a, const ScriptModel& b) {
            return a.expireAt.value_or(never) < b.expireAt.value_or(never);
        };
    } else {
        return scripts;
    }
    QList<ScriptModel> out = scripts;
    if (config.sortOrder == QLatin1String("asc"))
        std::stable_sort(out.begin(), out.end(), less);
    else
        std::stable_sort(out.begin(), out.end(),
                         [&](const ScriptModel& a, const ScriptModel& b) { return less(b, a); });
    return out;
}

} // namespace tarnwick
