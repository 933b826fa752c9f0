#pragma once

#include <QString>
#include <QVariantMap>

namespace tarnwick {

// What the sign-in screen hands to the session: user name, password as typed and the two choices.
// Neither stored nor sent as such.
struct Credentials {
    QString username;
    QString password;
    bool rememberMe = false;
    bool autoLogin = false;

    QVariantMap toMap() const {
        return {{QStringLiteral("username"), username},
                {QStringLiteral("password"), password},
                {QStringLiteral("rememberMe"), rememberMe},
                {QStringLiteral("autoLogin"), autoLogin}};
    }
    static Credentials fromMap(const QVariantMap& map) {
        return {map.value(QStringLiteral("username")).toString(),
                map.value(QStringLiteral("password")).toString(),
                map.value(QStringLiteral("rememberMe")).toBool(),
                map.value(QStringLiteral("autoLogin")).toBool()};
    }

    friend bool operator==(const Credentials&, const Credentials&) = default;
};

} // namespace tarnwick
