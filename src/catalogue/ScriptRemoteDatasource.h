#pragma once

#include "catalogue/AssistantApiService.h"
#include "catalogue/ScriptModel.h"
#include "catalogue/SharedFetch.h"

namespace tarnwick {

// Pages through the catalogue and words its failures for the repository. Each failure's message is the
// text the repository logs or passes on ("获取辅助列表失败: …").
//
// The catalogue is fetched once per session and kept: every reader (the store, the user's own list, the
// single-assistant lookup) shares that one copy, and readers that arrive while it is being fetched share
// the fetch under way. `invalidateCatalogue()` forgets it (a refresh, or sign-out); a fetch that was under
// way then no longer fills the copy.
class ScriptRemoteDatasource {
public:
    explicit ScriptRemoteDatasource(AssistantApiService& api);

    // Every catalogue item, pages 1, 2, … in order; a failure on any page fails the whole list.
    QCoro::Task<Result<QList<AssistantItem>>> getAssistantList();
    QCoro::Task<Result<AssistantItem>> getAssistantInfo(QString id);
    QCoro::Task<Result<AssistantDetailResponse>> getAssistantDetail(QString id);
    QCoro::Task<Result<std::optional<AssistantDownloadResponse>>> getDownloadInfo(QString id);
    QCoro::Task<Result<QList<TagModel>>> getTags();

    // The next read fetches the catalogue again.
    void invalidateCatalogue();

    // True when a paged fetch is done after page `page` (ceil(total / pageSize) < page + 1).
    static bool isLastPage(qint64 page, qint64 total, qint64 pageSize);

private:
    using ItemsResult = Result<QList<AssistantItem>>;
    QCoro::Task<ItemsResult> fetchAllPages();

    struct Catalogue {
        std::optional<QList<AssistantItem>> items;
        quint64 generation = 0;
        SharedFetch<ItemsResult> fetch;
    };

    AssistantApiService& m_api;
    std::shared_ptr<Catalogue> m_catalogue = std::make_shared<Catalogue>();
};

} // namespace tarnwick
