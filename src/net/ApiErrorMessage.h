#pragma once

#include "core/Failure.h"

#include <QString>
#include <QtGlobal>

namespace tarnwick {

// The server's error codes and the text shown for each.
class ApiErrorMessage {
public:
    static constexpr qint64 kSuccess = 0;
    static constexpr qint64 kUnauthorized = 2001;
    static constexpr qint64 kSessionExpired = 2002;
    static constexpr qint64 kSessionInvalid = 2003;

    // The text for `code`, "未知错误" for a code not in the table.
    static QString getMessage(qint64 code);
    // 2001 to 2003: the sign-in session is not valid.
    static bool isSessionError(qint64 code) { return code >= kUnauthorized && code <= kSessionInvalid; }
};

// The common code converter: 2001–2003 give AuthFailure(message); every other code gives
// ServerFailure("<message> (<code>)"). Both carry the code.
Failure convertCommonErrorCode(qint64 code, const QString& message);

} // namespace tarnwick
