#pragma once

#include "link/ReconnectEvent.h"
#include "link/StatusReportMessage.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace tarnwick {

// The local link as assistant control sees it: the event streams it reacts to and the one frame it
// originates itself. The link server is adapted to it; tests drive it directly.
class AssistantLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // True when a TOKEN frame was written to the assistant's connection.
    virtual QCoro::Task<bool> sendToken(QString assistantId, qint64 expiresAtMs, QString refreshToken,
                                        QString accessToken) = 0;

signals:
    void statusReported(const tarnwick::StatusReportMessage& report);
    // An ERROR frame; an absent code is treated as 9001 by the receiver.
    void sdkErrorRaised(const QString& assistantId, std::optional<int> errorCode,
                        const QString& errorMessage);
    void assistantReconnected(const QString& assistantId);
    void connectionLost(const QString& assistantId);
    void reconnectEventRaised(const tarnwick::ReconnectEvent& event);
};

} // namespace tarnwick
