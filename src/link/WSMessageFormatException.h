#pragma once

#include "link/WSException.h"

namespace tarnwick {

// A frame that is not a valid envelope: keeps the raw frame and what was expected against what came.
class WSMessageFormatException : public WSException {
public:
    WSMessageFormatException(QString code, QString message, QString rawMessage, QString expectedFormat,
                             QString actualFormat, std::optional<QString> details = std::nullopt)
        : WSException(std::move(code), std::move(message), std::move(details))
        , rawMessage(std::move(rawMessage))
        , expectedFormat(std::move(expectedFormat))
        , actualFormat(std::move(actualFormat)) {}

    // The base text, then " (原始消息: <first 100 characters>...)", " (预期格式: …)" and " (实际格式: …)".
    QString toString() const override;

    QString rawMessage;
    QString expectedFormat;
    QString actualFormat;
};

} // namespace tarnwick
