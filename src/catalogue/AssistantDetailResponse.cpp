/*
 * Converts the detail answer of one assistant, with its current version and its duration prices,
 * between JSON and records. Decoding runs top down: the outer fromJson reads its own keys and
 * hands nested objects to the fromJson of their type. The readers throw DecodeError on the first
 * bad field, so a caller gets a complete record or none. Encoding mirrors this with the same keys,
 * writing empty lists and the offline type even when the input lacked them.
 */
#include "catalogue/AssistantDetailResponse.h"

#include "catalogue/JsonDecode.h"

namespace tarnwick {

using namespace json;

AssistantVersion AssistantVersion::fromJson(const QJsonObject& o) {
    AssistantVersion v;
    v.id = reqString(o, QStringLiteral("id"));
    v.version = reqString(o, QStringLiteral("version"));
    v.size = reqInt(o, QStringLiteral("size"));
    v.downloadUrl = reqString(o, QStringLiteral("download_url"));
    v.changeLog = optString(o, QStringLiteral("change_log"));
    v.releasedAt = reqInt(o, QStringLiteral("released_at"));
    return v;
}

QJsonObject AssistantVersion::toJson() const {
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("version"), version},
                  {QStringLiteral("size"), size},
                  {QStringLiteral("download_url"), downloadUrl},
                  {QStringLiteral("released_at"), releasedAt}};
    // An unset change log leaves its key out, which fromJson reads back as unset.
    putOptional(o, QStringLiteral("change_log"), changeLog);
    return o;
}

AssistantPriceOption AssistantPriceOption::fromJson(const QJsonObject& o) {
    // The braces fill the members in declaration order, so days must stay ahead of price in the
    // struct.
    return {reqInt(o, QStringLiteral("days")), reqDouble(o, QStringLiteral("price"))};
}

QJsonObject AssistantPriceOption::toJson() const {
    return {{QStringLiteral("days"), days}, {QStringLiteral("price"), price}};
}

AssistantDetailResponse AssistantDetailResponse::fromJson(const QJsonObject& o) {
    AssistantDetailResponse d;
    d.id = reqString(o, QStringLiteral("id"));
    d.name = reqString(o, QStringLiteral("name"));
    d.description = reqString(o, QStringLiteral("description"));
    d.longDescription = optString(o, QStringLiteral("long_description"));
    d.category = reqString(o, QStringLiteral("category"));
    d.gameName = optString(o, QStringLiteral("game_name"));
    d.icon = optString(o, QStringLiteral("icon"));
    // Absent and null lists become empty ones, so later code cannot tell them from a list sent
    // empty.
    d.screenshots = optStringList(o, QStringLiteral("screenshots")).value_or(QStringList{});
    d.features = optStringList(o, QStringLiteral("features")).value_or(QStringList{});
    // A missing version, or one bad field within it, fails the whole detail answer.
    d.currentVersion = AssistantVersion::fromJson(reqObject(o, QStringLiteral("current_version")));
    d.downloadCount = reqInt(o, QStringLiteral("download_count"));
    d.rating = reqDouble(o, QStringLiteral("rating"));
    d.ratingCount = reqInt(o, QStringLiteral("rating_count"));
    d.isFree = reqBool(o, QStringLiteral("is_free"));
    // The price is required even when is_free is true.
    d.price = reqDouble(o, QStringLiteral("price"));
    // The key may be missing, but one malformed option in a present list rejects the whole record.
    d.durationOptions = decodeList<AssistantPriceOption>(
        optArray(o, QStringLiteral("duration_options")).value_or(QJsonArray{}),
        &AssistantPriceOption::fromJson);
    d.createdAt = reqInt(o, QStringLiteral("created_at"));
    d.updatedAt = reqInt(o, QStringLiteral("updated_at"));
    d.offlineType = offlineTypeFromJson(o, QStringLiteral("offline_type"));
    return d;
}

QJsonObject AssistantDetailResponse::toJson() const {
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("description"), description},
                  {QStringLiteral("category"), category},
                  {QStringLiteral("screenshots"), QJsonArray::fromStringList(screenshots)},
                  {QStringLiteral("features"), QJsonArray::fromStringList(features)},
                  {QStringLiteral("current_version"), currentVersion.toJson()},
                  {QStringLiteral("download_count"), downloadCount},
                  {QStringLiteral("rating"), rating},
                  {QStringLiteral("rating_count"), ratingCount},
                  {QStringLiteral("is_free"), isFree},
                  {QStringLiteral("price"), price},
                  {QStringLiteral("duration_options"), encodeList(durationOptions)},
                  {QStringLiteral("created_at"), createdAt},
                  {QStringLiteral("updated_at"), updatedAt},
                  {QStringLiteral("offline_type"), offlineTypeWireText(offlineType)}};
    // These three are added only when set, so a record that came without them encodes without the
    // keys.
    putOptional(o, QStringLiteral("long_description"), longDescription);
    putOptional(o, QStringLiteral("game_name"), gameName);
    putOptional(o, QStringLiteral("icon"), icon);
    return o;
}

} // namespace tarnwick
