/*
 * Converts the user between three forms: the server's record, the UserModel struct and the stored
 * JSON text. A sign-in record enters through fromServerJson, leaves for storage through
 * toStoredText and comes back through fromStoredText. The two JSON forms share the "id" and
 * "username" keys but differ in others, so a server record given to fromStoredText would parse,
 * yet lose its verified flags, membership and expiry.
 */
#include "accounts/UserModel.h"

#include "accounts/JsonFields.h"

#include <QJsonDocument>

namespace tarnwick {

using namespace JsonFields;

UserModel UserModel::fromServerJson(const QJsonObject& json) {
    UserModel user;
    // The two required fields are read first, so a record without them throws before anything else
    // is decoded.
    user.id = requireString(json, QStringLiteral("id"));
    user.username = requireString(json, QStringLiteral("username"));
    user.email = optionalString(json, QStringLiteral("email"));
    user.phone = optionalString(json, QStringLiteral("phone"));
    user.emailVerified = boolOrFalse(json, QStringLiteral("email_verified"));
    user.phoneVerified = boolOrFalse(json, QStringLiteral("phone_verified"));
    user.avatar = optionalString(json, QStringLiteral("avatar"));
    user.isMember = boolOrFalse(json, QStringLiteral("is_member"));
    user.memberExpireAt = optionalDateTime(json, QStringLiteral("member_expire_at"));
    return user;
}

QJsonObject UserModel::toStoredJson() const {
    // An unset optional is written as JSON null, so every key is present in the stored object.
    const auto text = [](const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(); };
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("username"), username},
        {QStringLiteral("email"), text(email)},
        {QStringLiteral("phone"), text(phone)},
        {QStringLiteral("emailVerified"), emailVerified},
        {QStringLiteral("phoneVerified"), phoneVerified},
        {QStringLiteral("avatar"), text(avatar)},
        {QStringLiteral("isMember"), isMember},
        {QStringLiteral("memberExpireAt"),
         memberExpireAt ? QJsonValue(memberExpireAt->toString(Qt::ISODateWithMs)) : QJsonValue()},
    };
}

QString UserModel::toStoredText() const {
    return QString::fromUtf8(QJsonDocument(toStoredJson()).toJson(QJsonDocument::Compact));
}

std::optional<UserModel> UserModel::fromStoredText(const QString& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject json = doc.object();
    // Only the type is checked, so an empty "id" or "username" is accepted.
    if (!json.value(QStringLiteral("id")).isString() || !json.value(QStringLiteral("username")).isString())
        return std::nullopt;
    // Null, an absent key and a value that is not text all read as none, which undoes the nulls
    // written by toStoredJson.
    const auto text_ = [&json](const char* key) -> std::optional<QString> {
        const QJsonValue v = json.value(QLatin1String(key));
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    UserModel user;
    user.id = json.value(QStringLiteral("id")).toString();
    user.username = json.value(QStringLiteral("username")).toString();
    user.email = text_("email");
    user.phone = text_("phone");
    user.emailVerified = boolOrFalse(json, QStringLiteral("emailVerified"));
    user.phoneVerified = boolOrFalse(json, QStringLiteral("phoneVerified"));
    user.avatar = text_("avatar");
    user.isMember = boolOrFalse(json, QStringLiteral("isMember"));
    user.memberExpireAt = optionalDateTime(json, QStringLiteral("memberExpireAt"));
    return user;
}

QString UserModel::toString() const {
    // The three values are filled in by one arg call, so a "%2" inside an id stays literal. Email
    // and phone are not part of this text.
    return QStringLiteral("UserModel(id: %1, username: %2, isMember: %3)")
        .arg(id, username, isMember ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace tarnwick
