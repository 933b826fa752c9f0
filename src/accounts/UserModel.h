#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace tarnwick {

// The signed-in user as the rest of the client sees it. Built from the server's user record ("data" of
// sign-in and of "/api/v1/auth/me"); stored in encrypted storage under "user_profile".
struct UserModel {
    QString id;
    QString username;
    std::optional<QString> email;
    std::optional<QString> phone;
    bool emailVerified = false;
    bool phoneVerified = false;
    std::optional<QString> avatar;
    bool isMember = false;
    std::optional<QDateTime> memberExpireAt;

    // The server's user record (snake_case keys). Throws ApiDecodeError when "id" or "username" is
    // missing or a present field has the wrong type.
    static UserModel fromServerJson(const QJsonObject& json);

    // The stored form (camelCase keys, "memberExpireAt" ISO text or null).
    QJsonObject toStoredJson() const;
    QString toStoredText() const;
    // Absent booleans are false; absent or null "memberExpireAt" is none. None when the text is not a
    // JSON object with a text "id" and "username".
    static std::optional<UserModel> fromStoredText(const QString& text);

    QString toString() const;

    friend bool operator==(const UserModel&, const UserModel&) = default;
};

} // namespace tarnwick
