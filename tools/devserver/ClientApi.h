#pragma once

#include "devserver/HttpExchange.h"

namespace tarnwick::devserver {

class DevServerImpl;
struct RouteContext;

// Client-level endpoints: update check, system configuration with the pages it links to, feedback with
// screenshot and support-log uploads, and analytics batches.
class ClientApi {
public:
    explicit ClientApi(DevServerImpl& server);

private:
    HttpReply checkUpdate(RouteContext& context);
    HttpReply systemConfig(RouteContext& context);
    HttpReply uploadScreenshot(RouteContext& context);
    HttpReply uploadLog(RouteContext& context);
    HttpReply screenshot(RouteContext& context);
    HttpReply submitFeedback(RouteContext& context);
    HttpReply analytics(RouteContext& context);
    HttpReply infoPage(const QString& title, const QString& text);

    DevServerImpl& m_server;
};

} // namespace tarnwick::devserver
