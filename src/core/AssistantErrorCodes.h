#pragma once

#include <QString>
#include <optional>

namespace tarnwick {

// Codes that reach the assistant-control state machine from the local link, the SDK-token service and
// local package operations, with the message shown when an assistant falls back to idle with a code and
// no message of its own.
class AssistantErrorCodes {
public:
    static constexpr int kStartupTimeout = 1002;
    static constexpr int kSessionExpired = 2001;
    static constexpr int kStartedOnOtherDevice = 2013;
    static constexpr int kForceOffline = 4003;
    static constexpr int kVersionMismatch = 5001;
    static constexpr int kChecksumFailed = 5002;
    static constexpr int kStartFailed = 9001;
    static constexpr int kFileReplaceFailed = 9002;

    // The table's message for `code`; a code without its own entry (or no code) gets the 9001 message.
    static QString messageFor(std::optional<int> code);
    static bool isKnown(int code);
};

} // namespace tarnwick
