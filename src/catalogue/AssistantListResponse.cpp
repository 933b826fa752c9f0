/*
 * Converts one catalogue page between JSON and its record; the entries array and three of the
 * counters are required, and one malformed entry rejects the whole page.
 */
#include "catalogue/AssistantListResponse.h"

#include "catalogue/JsonDecode.h"

namespace tarnwick {

using namespace json;

AssistantListResponse AssistantListResponse::fromJson(const QJsonObject& o) {
    AssistantListResponse r;
    r.assistants =
        decodeList<AssistantItem>(reqArray(o, QStringLiteral("assistants")), &AssistantItem::fromJson);
    // The paging numbers must be whole, so a total of 2.5 throws.
    r.total = reqWholeInt(o, QStringLiteral("total"));
    r.page = reqWholeInt(o, QStringLiteral("page"));
    r.pageSize = reqWholeInt(o, QStringLiteral("page_size"));
    // An answer that omits the page count is taken to have a single page.
    r.totalPages = optWholeInt(o, QStringLiteral("total_pages")).value_or(1);
    return r;
}

QJsonObject AssistantListResponse::toJson() const {
    return {{QStringLiteral("assistants"), encodeList(assistants)},
            {QStringLiteral("total"), total},
            {QStringLiteral("page"), page},
            {QStringLiteral("page_size"), pageSize},
            {QStringLiteral("total_pages"), totalPages}};
}

} // namespace tarnwick
