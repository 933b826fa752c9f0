/*
 * Converts the version-check answer between JSON and its struct. fromJson() reads each key through
 * a typed helper that tells three cases apart: an absent key gives an empty optional, a fitting
 * value is returned, and a wrong type throws ApiDecodeError. toJson() goes the other way through
 * put().
 */
#include "update/ClientVersionCheckResponse.h"

#include "core/JsonReaders.h"
#include "net/ApiResponse.h"

#include <cmath>

namespace tarnwick {

namespace {

// QJsonObject::value() gives Undefined for a missing key, so a missing key and an explicit null
// are treated alike.
bool isAbsent(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

std::optional<QString> optionalString(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isString())
        throw ApiDecodeError(QStringLiteral("%1 不是字符串").arg(QLatin1String(key)));
    return v.toString();
}

// A number that boundedInteger() rejects throws instead of giving nullopt, so a bad file_size
// cannot pass for one that was not sent.
std::optional<qint64> optionalInteger(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isDouble())
        throw ApiDecodeError(QStringLiteral("%1 不是数字").arg(QLatin1String(key)));
    const std::optional<qint64> value = boundedInteger(v);
    if (!value)
        throw ApiDecodeError(QStringLiteral("%1 超出范围").arg(QLatin1String(key)));
    return value;
}

std::optional<bool> optionalBool(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isBool())
        throw ApiDecodeError(QStringLiteral("%1 不是布尔值").arg(QLatin1String(key)));
    return v.toBool();
}

// An empty optional leaves its key out instead of writing null; fromJson() reads both the same
// way.
template <typename T> void put(QJsonObject& json, const char* key, const std::optional<T>& value) {
    if (value)
        json.insert(QLatin1String(key), *value);
}

} // namespace

ClientVersionCheckResponse ClientVersionCheckResponse::fromJson(const QJsonObject& json) {
    // Without this flag the answer says nothing usable, so its absence throws instead of
    // defaulting to "no update".
    const auto hasUpdate = optionalBool(json, "has_update");
    if (!hasUpdate)
        throw ApiDecodeError(QStringLiteral("缺少 has_update"));
    ClientVersionCheckResponse r;
    r.hasUpdate = *hasUpdate;
    // A missing or null flag means the update is not forced, but a wrong type still throws.
    r.isForceUpdate = optionalBool(json, "is_force_update").value_or(false);
    r.latestVersion = optionalString(json, "latest_version");
    r.latestVersionCode = optionalInteger(json, "latest_version_code");
    r.downloadUrl = optionalString(json, "download_url");
    r.downloadUrlMirror = optionalString(json, "download_url_mirror");
    r.fileSize = optionalInteger(json, "file_size");
    r.md5 = optionalString(json, "md5");
    r.sha256 = optionalString(json, "sha256");
    r.signature = optionalString(json, "signature");
    r.releaseNotes = optionalString(json, "release_notes");
    r.minRequiredVersion = optionalString(json, "min_required_version");
    r.publishDate = optionalString(json, "publish_date");
    return r;
}

QJsonObject ClientVersionCheckResponse::toJson() const {
    // The two flags are plain bools and are written even when false, which also gives fromJson()
    // the key it requires.
    QJsonObject json{{QStringLiteral("has_update"), hasUpdate},
                     {QStringLiteral("is_force_update"), isForceUpdate}};
    put(json, "latest_version", latestVersion);
    put(json, "latest_version_code", latestVersionCode);
    put(json, "download_url", downloadUrl);
    put(json, "download_url_mirror", downloadUrlMirror);
    put(json, "file_size", fileSize);
    put(json, "md5", md5);
    put(json, "sha256", sha256);
    put(json, "signature", signature);
    put(json, "release_notes", releaseNotes);
    put(json, "min_required_version", minRequiredVersion);
    put(json, "publish_date", publishDate);
    return json;
}

} // namespace tarnwick
