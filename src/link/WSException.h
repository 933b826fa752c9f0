#pragma once

#include <QString>
#include <optional>

namespace tarnwick {

// A link protocol error: a code such as "WS_MSG_001", a message and, optionally, the underlying error.
// The link never throws these; decoders hand them back as values.
class WSException {
public:
    WSException(QString code, QString message, std::optional<QString> details = std::nullopt)
        : code(std::move(code))
        , message(std::move(message))
        , details(std::move(details)) {}
    virtual ~WSException() = default;

    // "[<code>] <message>", then " (原始错误: <details>)" when details are present.
    virtual QString toString() const;

    QString code;
    QString message;
    std::optional<QString> details;
};

} // namespace tarnwick
