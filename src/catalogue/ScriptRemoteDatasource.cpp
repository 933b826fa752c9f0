/*
 * Reads the catalogue page by page, keeps one copy for later readers and wraps most API failures
 * in messages of its own. Single items are looked up in that copy, while details, download data
 * and tags go to the API on each call. A generation counter ties a running fetch to the copy it
 * may fill.
 */
#include "catalogue/ScriptRemoteDatasource.h"

namespace tarnwick {

ScriptRemoteDatasource::ScriptRemoteDatasource(AssistantApiService& api)
    : m_api(api) {}

bool ScriptRemoteDatasource::isLastPage(qint64 page, qint64 total, qint64 pageSize) {
    if (pageSize <= 0)
        return true;
    // Rounds up: 101 items at 50 per page make 3 pages, so page 2 continues (3 < 3 is false) and
    // page 3 ends. A total of 0 ends after page 1.
    const qint64 pages = (total + pageSize - 1) / pageSize;
    return pages < page + 1;
}

QCoro::Task<Result<QList<AssistantItem>>> ScriptRemoteDatasource::getAssistantList() {
    // Holding the shared_ptr keeps the catalogue record alive across the wait below.
    const auto catalogue = m_catalogue;
    if (catalogue->items) {
        // A copy: QCoro moves from a non-const lvalue handed to co_return.
        const QList<AssistantItem> kept = *catalogue->items;
        co_return kept;
    }
    const quint64 generation = catalogue->generation;
    const std::function<QCoro::Task<ItemsResult>()> start = [this] { return fetchAllPages(); };
    const ItemsResult result = co_await catalogue->fetch.run(start);
    // Several readers can resume with the same result; the first one stores it. After an
    // invalidation the result is still returned but not kept.
    if (result.isSuccess() && catalogue->generation == generation && !catalogue->items)
        catalogue->items = result.value();
    co_return result;
}

QCoro::Task<Result<QList<AssistantItem>>> ScriptRemoteDatasource::fetchAllPages() {
    QList<AssistantItem> all;
    for (int page = 1;; ++page) {
        const auto result = co_await m_api.getAssistantList(page, AssistantApiService::kMaxPageSize);
        if (result.isFailure())
            co_return UnknownFailure(QStringLiteral("获取辅助列表失败: ") + result.failure()->message(),
                                     result.failure()->code());
        all.append(result.value().assistants);
        // Uses the page size reported in the response, which may differ from the one requested.
        if (isLastPage(page, result.value().total, result.value().pageSize))
            break;
    }
    co_return all;
}

void ScriptRemoteDatasource::invalidateCatalogue() {
    m_catalogue->items.reset();
    ++m_catalogue->generation;
    m_catalogue->fetch.detach();
}

// The id is taken by value because the coroutine still needs it after the wait. A failed list is
// passed on unchanged, so NotFoundFailure means that the list loaded without this id.
QCoro::Task<Result<AssistantItem>> ScriptRemoteDatasource::getAssistantInfo(QString id) {
    const auto list = co_await getAssistantList();
    if (list.isFailure())
        co_return *list.failure();
    for (const AssistantItem& item : list.value()) {
        if (item.id == id)
            co_return item;
    }
    co_return NotFoundFailure(QStringLiteral("辅助不存在: ") + id);
}

QCoro::Task<Result<AssistantDetailResponse>> ScriptRemoteDatasource::getAssistantDetail(QString id) {
    const auto result = co_await m_api.getAssistantDetail(id);
    if (result.isFailure())
        co_return UnknownFailure(QStringLiteral("获取辅助详情失败: ") + result.failure()->message());
    // A successful call can still carry no detail, which becomes a failure so that callers need
    // not test for an empty value.
    if (!result.value())
        co_return UnknownFailure(QStringLiteral("获取辅助详情失败: ") + QStringLiteral("未知错误"));
    co_return *result.value();
}

QCoro::Task<Result<std::optional<AssistantDownloadResponse>>>
ScriptRemoteDatasource::getDownloadInfo(QString id) {
    co_return co_await m_api.getDownloadUrl(id);
}

QCoro::Task<Result<QList<TagModel>>> ScriptRemoteDatasource::getTags() {
    const auto result = co_await m_api.getTags();
    if (result.isFailure())
        co_return UnknownFailure(QStringLiteral("获取标签列表失败: ") + result.failure()->message());
    co_return result.value();
}

} // namespace tarnwick
