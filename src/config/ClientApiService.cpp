/*
 * Fetches the "system" category of the server's settings and turns the JSON answer into key and
 * value pairs, taking the list whole or not at all.
 */
#include "config/ClientApiService.h"

#include "net/ApiConstants.h"

#include <QJsonArray>

namespace tarnwick {

ClientApiService::ClientApiService(ApiClient& client)
    : BaseApiService(client) {}

QCoro::Task<Result<QList<SystemConfigItem>>> ClientApiService::getSystemConfig() {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("category"), QStringLiteral("system"));
    // Public: the sign-up page needs the agreement and privacy links before anyone is signed in.
    ApiRequest request = ApiRequest::get(ApiConstants::kClientSystemConfig, query);
    request.extra.insert(QStringLiteral("sessionOptional"), true);
    co_return co_await call<QList<SystemConfigItem>>(
        std::move(request),
        [](const std::optional<QJsonValue>& data) {
            // An empty configs array passes this check and gives an empty list; a missing answer,
            // or one where configs is not an array, is an error.
            if (!data || !data->isObject() || !data->toObject().value(QStringLiteral("configs")).isArray())
                throw ApiDecodeError(QStringLiteral("响应缺少 configs 列表"));
            QList<SystemConfigItem> items;
            for (const QJsonValue& entry : data->toObject().value(QStringLiteral("configs")).toArray()) {
                const QJsonValue key = entry.toObject().value(QStringLiteral("config_key"));
                const QJsonValue value = entry.toObject().value(QStringLiteral("config_value"));
                // toString() on a number or null would quietly give empty text, so a value such as
                // 5 is refused here, and one bad entry fails the whole answer.
                if (!key.isString() || !value.isString())
                    throw ApiDecodeError(QStringLiteral("配置项缺少 config_key 或 config_value"));
                items.append(SystemConfigItem{key.toString(), value.toString()});
            }
            return items;
        },
        kTag, QStringLiteral("获取系统配置"));
}

} // namespace tarnwick
