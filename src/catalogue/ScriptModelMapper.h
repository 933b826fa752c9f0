#pragma once

#include "catalogue/AssistantDetailResponse.h"
#include "catalogue/AssistantItem.h"
#include "catalogue/ScriptModel.h"
#include "catalogue/UserAssistantListResponse.h"
#include "core/Clock.h"

namespace tarnwick {

// The three pure mappings from server records to ScriptModel.
class ScriptModelMapper {
public:
    // Enabled pricing entries in order, prices converted from fen to yuan.
    static QList<PriceOption> priceOptionsFrom(const QList<PricingConfigItem>& config);

    // Store list entry. An unparsable update time falls back to `clock`'s now.
    static ScriptModel convertToScriptModel(const AssistantItem& item, const Clock& clock = Clock::system());
    static ScriptModel convertDetailToScriptModel(const AssistantDetailResponse& detail);
    // Entry of the user's own list joined with its catalogue item (when the catalogue has one).
    static ScriptModel convertMyAssistant(const UserAssistantItem& entry,
                                          const std::optional<AssistantItem>& item,
                                          const QStringList& downloadedIds);

    // ISO-8601 text (also with a space between date and time); invalid when it does not parse.
    static QDateTime parseDateTime(const QString& text);
};

} // namespace tarnwick
