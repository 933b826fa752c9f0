#pragma once

#include "devserver/HttpExchange.h"
#include "devserver/ServerData.h"

#include <QJsonObject>

namespace tarnwick::devserver {

class DevServerImpl;
struct RouteContext;

// The catalogue (list, tags, detail, download information), the package files themselves and the
// user's own assistant list.
class CatalogueApi {
public:
    explicit CatalogueApi(DevServerImpl& server);

    QJsonObject itemJson(const AssistantRecord& assistant);
    QJsonObject ownedJson(const OwnedAssistantRecord& owned);

private:
    HttpReply list(RouteContext& context);
    HttpReply tags(RouteContext& context);
    HttpReply detail(RouteContext& context);
    HttpReply downloadInfo(RouteContext& context);
    HttpReply package(RouteContext& context);
    HttpReply installer(RouteContext& context);
    HttpReply myList(RouteContext& context);
    HttpReply addMine(RouteContext& context);
    HttpReply removeMine(RouteContext& context);

    DevServerImpl& m_server;
};

} // namespace tarnwick::devserver
