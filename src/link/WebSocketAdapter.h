#pragma once

#include "link/LinkChannel.h"

#include <QPointer>
#include <QWebSocket>

namespace tarnwick {

// Lets a server-side socket serve as a connection record's channel. Incoming frames are read by the
// server's own socket listener, not through the adapter. The socket may be deleted at any time.
class WebSocketAdapter final : public LinkChannel {
public:
    explicit WebSocketAdapter(QWebSocket* socket)
        : m_socket(socket) {}

    bool sendText(const QString& frame, QString* error) override;
    void close() override;

    QWebSocket* socket() const { return m_socket; }

private:
    QPointer<QWebSocket> m_socket;
};

} // namespace tarnwick
