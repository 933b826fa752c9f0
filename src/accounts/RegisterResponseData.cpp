#include "accounts/RegisterResponseData.h"

#include "accounts/JsonFields.h"

namespace tarnwick {

RegisterResponseData RegisterResponseData::fromJson(const QJsonObject& json) {
    using namespace JsonFields;
    const QJsonObject user = requireObject(json, QStringLiteral("user"));
    RegisterResponseData data;
    data.user.id = requireString(user, QStringLiteral("id"));
    data.user.username = requireString(user, QStringLiteral("username"));
    // A fresh account has no e-mail address yet; servers send "" or null for it.
    data.user.email = optionalString(user, QStringLiteral("email")).value_or(QString());
    data.user.status = requireString(user, QStringLiteral("status"));
    data.user.createdAt = requireString(user, QStringLiteral("created_at"));
    data.message = requireString(json, QStringLiteral("message"));
    return data;
}

} // namespace tarnwick
