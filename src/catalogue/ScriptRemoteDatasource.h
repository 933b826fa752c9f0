#pragma once

#include "catalogue/AssistantApiService.h"
#include "catalogue/ScriptModel.h"

namespace tarnwick {

// Pages through the catalogue and words its failures for the repository. Each failure's message is the
// text the repository logs or passes on ("获取辅助列表失败: …").
class ScriptRemoteDatasource {
public:
    explicit ScriptRemoteDatasource(AssistantApiService& api);

    // Every catalogue item, pages 1, 2, … in order; a failure on any page fails the whole list.
    QCoro::Task<Result<QList<AssistantItem>>> getAssistantList();
    QCoro::Task<Result<AssistantItem>> getAssistantInfo(QString id);
    QCoro::Task<Result<AssistantDetailResponse>> getAssistantDetail(QString id);
    QCoro::Task<Result<std::optional<AssistantDownloadResponse>>> getDownloadInfo(QString id);
    QCoro::Task<Result<QList<TagModel>>> getTags();

    // True when a paged fetch is done after page `page` (ceil(total / pageSize) < page + 1).
    static bool isLastPage(qint64 page, qint64 total, qint64 pageSize);

private:
    AssistantApiService& m_api;
};

} // namespace tarnwick
