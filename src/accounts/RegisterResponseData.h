#pragma once

#include <QJsonObject>
#include <QString>

namespace tarnwick {

// The account record of a sign-up reply.
struct RegisterUser {
    QString id;
    QString username;
    QString email;
    QString status;
    QString createdAt;

    friend bool operator==(const RegisterUser&, const RegisterUser&) = default;
};

// The "data" of a successful sign-up. Only its presence matters to the client.
struct RegisterResponseData {
    RegisterUser user;
    QString message;

    // Throws ApiDecodeError when a key is missing or has the wrong type.
    static RegisterResponseData fromJson(const QJsonObject& json);

    friend bool operator==(const RegisterResponseData&, const RegisterResponseData&) = default;
};

} // namespace tarnwick
