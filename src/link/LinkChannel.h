#pragma once

#include <QString>

namespace tarnwick {

// Where a connection record writes frames to its assistant.
class LinkChannel {
public:
    virtual ~LinkChannel() = default;
    // Writes one text frame. False (with `error` set) when the channel is closed or the write failed.
    virtual bool sendText(const QString& frame, QString* error) = 0;
    // Starts an orderly close; closing twice is harmless.
    virtual void close() = 0;
};

} // namespace tarnwick
