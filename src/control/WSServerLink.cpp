/*
 * Relays the server's signals as AssistantLink signals through connections made once in the
 * constructor, and passes tokens the other way through a guarded pointer.
 */
#include "control/WSServerLink.h"

#include "link/AssistantWSServer.h"

namespace tarnwick {

WSServerLink::WSServerLink(AssistantWSServer& server, QObject* parent)
    : AssistantLink(parent)
    , m_server(&server) {
    connect(&server, &AssistantWSServer::statusReportStream, this, &AssistantLink::statusReported);
    // The event is unpacked here because sdkErrorRaised takes three separate values, so a direct
    // signal-to-signal connection would not fit.
    connect(&server, &AssistantWSServer::sdkErrorStream, this, [this](const SdkErrorEvent& event) {
        emit sdkErrorRaised(event.assistantId, event.errorCode, event.errorMessage);
    });
    connect(&server, &AssistantWSServer::reconnectStream, this, &AssistantLink::assistantReconnected);
    connect(&server, &AssistantWSServer::connectionLostStream, this, &AssistantLink::connectionLost);
    connect(&server, &AssistantWSServer::reconnectEventStream, this, &AssistantLink::reconnectEventRaised);
}

QCoro::Task<bool> WSServerLink::sendToken(QString assistantId, qint64 expiresAtMs, QString refreshToken,
                                          QString accessToken) {
    // QPointer turns null once the server is destroyed, so a late call yields false instead of
    // touching a dead object.
    co_return m_server && m_server->sendToken(assistantId, expiresAtMs, refreshToken, accessToken);
}

} // namespace tarnwick
