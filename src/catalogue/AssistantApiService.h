#pragma once

#include "catalogue/AssistantDetailResponse.h"
#include "catalogue/AssistantDownloadResponse.h"
#include "catalogue/AssistantListResponse.h"
#include "net/BaseApiService.h"

namespace tarnwick {

// The catalogue's HTTP calls on the shared ApiClient.
class AssistantApiService : public BaseApiService {
public:
    static inline const QString kTag = QStringLiteral("[AssistantAPI]");
    static constexpr int kPageSize = 20;
    // The largest page the server hands out; fetching the whole catalogue asks for pages this size.
    static constexpr int kMaxPageSize = 100;

    explicit AssistantApiService(ApiClient& client);

    QCoro::Task<Result<AssistantListResponse>> getAssistantList(int page, int pageSize = kPageSize);
    // Absent data (an empty answer) comes back as nullopt.
    QCoro::Task<Result<std::optional<AssistantDetailResponse>>> getAssistantDetail(QString id);
    QCoro::Task<Result<std::optional<AssistantDownloadResponse>>> getDownloadUrl(QString id);
    QCoro::Task<Result<QList<TagModel>>> getTags();
};

} // namespace tarnwick
