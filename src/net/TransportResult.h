#pragma once

#include "net/HttpReply.h"
#include "net/TransportError.h"

#include <variant>

namespace tarnwick {

// What the transport hands back for one request: an HTTP reply (any status) or a transport error.
class TransportResult {
public:
    // An unknown transport error; exists so results can be held before they are known.
    TransportResult() = default;
    TransportResult(HttpReply reply)
        : m_value(std::move(reply)) {}
    TransportResult(TransportError error)
        : m_value(std::move(error)) {}

    bool isReply() const { return std::holds_alternative<HttpReply>(m_value); }
    bool isError() const { return !isReply(); }
    // Precondition: isReply().
    const HttpReply& reply() const { return std::get<HttpReply>(m_value); }
    // Precondition: isError().
    const TransportError& error() const { return std::get<TransportError>(m_value); }

private:
    std::variant<TransportError, HttpReply> m_value;
};

} // namespace tarnwick
