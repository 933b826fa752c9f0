/*
 * Sends and closes through a guarded pointer that turns null once the socket is deleted, so each
 * call tests it first.
 */
#include "link/WebSocketAdapter.h"

namespace tarnwick {

bool WebSocketAdapter::sendText(const QString& frame, QString* error) {
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        if (error)
            *error = QStringLiteral("连接已关闭");
        return false;
    }
    const qint64 written = m_socket->sendTextMessage(frame);
    // Zero bytes written counts as failure unless the frame was empty.
    if (written < 0 || (written == 0 && !frame.isEmpty())) {
        if (error)
            *error = m_socket->errorString();
        return false;
    }
    return true;
}

void WebSocketAdapter::close() {
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->close();
}

} // namespace tarnwick
