#pragma once

#include <QString>
#include <stdexcept>

namespace tarnwick {

// Reading a dependency slot that start-up should have bound but did not. A programming error, never
// a user-facing condition; the message names the type that must be injected.
class UnboundSlotError : public std::logic_error {
public:
    explicit UnboundSlotError(const QString& message)
        : std::logic_error(message.toStdString())
        , m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace tarnwick
