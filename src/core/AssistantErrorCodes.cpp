/*
 * Maps codes to user messages through a single switch that both public methods consult, so a
 * constant added to the header stays unknown until it gets a case here.
 */
#include "core/AssistantErrorCodes.h"

namespace tarnwick {

namespace {
std::optional<QString> tableMessage(int code) {
    switch (code) {
    case AssistantErrorCodes::kStartupTimeout:
        return QStringLiteral("辅助启动超时，请稍后重试");
    case AssistantErrorCodes::kSessionExpired:
        return QStringLiteral("会话已过期，请重新登录");
    case AssistantErrorCodes::kStartedOnOtherDevice:
        return QStringLiteral("辅助已在其他设备启动，当前会话已停止");
    case AssistantErrorCodes::kForceOffline:
        return QStringLiteral("该辅助已被强制下架，无法启动");
    case AssistantErrorCodes::kVersionMismatch:
        return QStringLiteral("辅助版本不匹配，正在自动更新...");
    case AssistantErrorCodes::kChecksumFailed:
        return QStringLiteral("文件校验失败，可能已损坏");
    case AssistantErrorCodes::kStartFailed:
        return QStringLiteral("启动失败，请稍后重试");
    case AssistantErrorCodes::kFileReplaceFailed:
        return QStringLiteral("文件更新失败，请关闭辅助后重试");
    default:
        // None, rather than a default text, lets isKnown() tell a missing entry from a real one.
        return std::nullopt;
    }
}
} // namespace

QString AssistantErrorCodes::messageFor(std::optional<int> code) {
    if (code) {
        if (auto message = tableMessage(*code))
            return *message;
    }
    // Dereferenced without a check, so the kStartFailed case must stay in the table. A code such
    // as 1234 and an absent code both end here.
    return *tableMessage(kStartFailed);
}

bool AssistantErrorCodes::isKnown(int code) {
    return tableMessage(code).has_value();
}

} // namespace tarnwick
