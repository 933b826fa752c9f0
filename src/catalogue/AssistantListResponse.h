/*
 * Holds one page of catalogue entries with its paging counters, as a plain value that converts
 * from and to JSON.
 */
#pragma once

#include "catalogue/AssistantItem.h"

namespace tarnwick {

// The data of one catalogue page.
struct AssistantListResponse {
    QList<AssistantItem> assistants;
    qint64 total = 0;
    qint64 page = 0;
    qint64 pageSize = 0;
    qint64 totalPages = 1;

    static AssistantListResponse fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    friend bool operator==(const AssistantListResponse&, const AssistantListResponse&) = default;
};

} // namespace tarnwick
