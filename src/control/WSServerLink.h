#pragma once

#include "control/AssistantLink.h"

#include <QPointer>

namespace tarnwick {

class AssistantWSServer;

// The local link server as assistant control sees it: its streams re-emitted, and TOKEN frames written
// through it.
class WSServerLink final : public AssistantLink {
    Q_OBJECT
public:
    explicit WSServerLink(AssistantWSServer& server, QObject* parent = nullptr);

    QCoro::Task<bool> sendToken(QString assistantId, qint64 expiresAtMs, QString refreshToken,
                                QString accessToken) override;

private:
    QPointer<AssistantWSServer> m_server;
};

} // namespace tarnwick
