/*
 * Builds ScriptModel values from three kinds of server record: a catalogue item, a detail response
 * and an entry of the user's own list. The mappings do no I/O and fill only what their record
 * offers; other fields keep the defaults of ScriptModel. Catalogue items and the user's entries
 * share priceOptionsFrom() for their prices.
 */
#include "catalogue/ScriptModelMapper.h"

namespace tarnwick {

QList<PriceOption> ScriptModelMapper::priceOptionsFrom(const QList<PricingConfigItem>& config) {
    QList<PriceOption> out;
    for (const PricingConfigItem& c : config) {
        if (!c.enabled)
            continue;
        PriceOption p;
        p.days = static_cast<int>(c.durationDays);
        p.price = static_cast<double>(c.currentPrice) / 100.0;
        // The discount is the amount saved, not a rate: 3000 fen reduced to 1990 gives price 19.9
        // and discount 10.1. Without a saving it stays unset.
        const qint64 saving = c.originalPrice - c.currentPrice;
        if (saving > 0)
            p.discount = static_cast<double>(saving) / 100.0;
        out.append(p);
    }
    return out;
}

QDateTime ScriptModelMapper::parseDateTime(const QString& text) {
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The date part "yyyy-MM-dd" takes ten characters, so index 10 is the separator. The size
    // check must come first to keep at(10) in range.
    if (!dt.isValid() && text.size() > 10 && text.at(10) == QLatin1Char(' ')) {
        QString t = text;
        t[10] = QLatin1Char('T');
        dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    }
    return dt;
}

ScriptModel ScriptModelMapper::convertToScriptModel(const AssistantItem& item, const Clock& clock) {
    ScriptModel s;
    // An empty update time falls back to the creation time, and the clock steps in only if the
    // chosen text does not parse.
    const QString when = item.updatedAt.isEmpty() ? item.createdAt : item.updatedAt;
    s.updatedAt = parseDateTime(when);
    if (!s.updatedAt.isValid())
        s.updatedAt = clock.now();
    // Names and ids are added in pairs, so the same index in tags and tagIds means the same tag.
    for (const TagModel& t : item.tags) {
        s.tags.append(t.name);
        s.tagIds.append(t.id);
    }
    s.id = item.id;
    s.name = item.name;
    s.description = item.description;
    s.creatorName = item.author;
    s.isFree = item.isFree;
    s.price = item.price;
    s.version = item.version;
    s.priceOptions = priceOptionsFrom(item.pricingConfig);
    s.isOffline = item.offlineType == OfflineType::normal;
    s.isForceOffline = item.offlineType == OfflineType::force;
    return s;
}

ScriptModel ScriptModelMapper::convertDetailToScriptModel(const AssistantDetailResponse& detail) {
    ScriptModel s;
    // These prices are copied without the division by 100 that priceOptionsFrom() applies, and no
    // discount is set.
    for (const AssistantPriceOption& o : detail.durationOptions)
        s.priceOptions.append(PriceOption{static_cast<int>(o.days), o.price, std::nullopt});
    s.tags.append(detail.category);
    if (detail.gameName)
        s.tags.append(*detail.gameName);
    s.tags.append(detail.features);
    // The server time is in seconds and Qt expects milliseconds, hence the factor of 1000.
    s.updatedAt = QDateTime::fromMSecsSinceEpoch(detail.updatedAt * 1000);
    s.id = detail.id;
    s.name = detail.name;
    s.description = detail.description;
    s.isFree = detail.isFree;
    s.version = detail.currentVersion.version;
    s.isOffline = detail.offlineType == OfflineType::normal;
    s.isForceOffline = detail.offlineType == OfflineType::force;
    return s;
}

ScriptModel ScriptModelMapper::convertMyAssistant(const UserAssistantItem& entry,
                                                  const std::optional<AssistantItem>& item,
                                                  const QStringList& downloadedIds) {
    ScriptModel s;
    // Being on the user's list does not mean owning it: a favorited entry maps to notPurchased,
    // while active and purchased both map to purchased.
    switch (entry.status) {
    case UserAssistantStatus::favorited:
        s.status = ScriptStatus::notPurchased;
        break;
    case UserAssistantStatus::active:
    case UserAssistantStatus::purchased:
        s.status = ScriptStatus::purchased;
        break;
    case UserAssistantStatus::expired:
        s.status = ScriptStatus::expired;
        break;
    }
    if (entry.expiresAt)
        s.expireAt = QDateTime::fromMSecsSinceEpoch(*entry.expiresAt * 1000);
    s.id = entry.assistant.id;
    s.name = entry.assistant.name;
    s.version = entry.assistant.version;
    s.latestVersionCode = entry.assistant.versionCode.value_or(0);
    // Without a catalogue item the entry is still returned, with price 0, no price options, no
    // tags and an empty description.
    if (item) {
        s.isFree = item->isFree;
        s.price = item->price;
        s.priceOptions = priceOptionsFrom(item->pricingConfig);
        s.description = item->description;
        for (const TagModel& t : item->tags)
            s.tags.append(t.name);
    }
    s.updatedAt = QDateTime::fromMSecsSinceEpoch(entry.createdAt * 1000);
    // Here the flag comes from the ids passed in, whereas ScriptList::markOwned() sets it on
    // catalogue entries from the user's own ids.
    s.isDownloaded = downloadedIds.contains(s.id);
    s.isOffline = entry.assistant.status == 0;
    s.isForceOffline = entry.assistant.status == 4;
    return s;
}

} // namespace tarnwick
