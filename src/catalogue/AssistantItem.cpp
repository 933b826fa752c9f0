/*
 * Converts catalogue list entries and their nested tags, versions and prices between JSON and
 * records. AssistantItem::fromJson drives the work: it reads plain fields through the shared
 * readers, passes arrays to the decoder of their element type and has special handling for the
 * offline type and the pricing configuration. A DecodeError from a nested record passes straight
 * through, so one bad element rejects the entry. Some missing optional values are replaced with
 * defaults, and toJson writes those defaults out, so encoding need not reproduce the input
 * exactly.
 */
#include "catalogue/AssistantItem.h"

#include "catalogue/JsonDecode.h"

#include <QJsonDocument>

namespace tarnwick {

using namespace json;

// Matching is exact and case-sensitive, so Online or an empty text throws just like an unknown
// word.
OfflineType offlineTypeFromJson(const QJsonObject& o, const QString& key) {
    const auto text = optString(o, key);
    if (!text || *text == QLatin1String("online"))
        return OfflineType::online;
    if (*text == QLatin1String("normal"))
        return OfflineType::normal;
    if (*text == QLatin1String("force"))
        return OfflineType::force;
    throw DecodeError(QStringLiteral("未知的下架类型 %1").arg(*text));
}

// Gives the texts that offlineTypeFromJson accepts, so the two must change together when a kind is
// added.
QString offlineTypeWireText(OfflineType type) {
    switch (type) {
    case OfflineType::online:
        return QStringLiteral("online");
    case OfflineType::normal:
        return QStringLiteral("normal");
    case OfflineType::force:
        return QStringLiteral("force");
    }
    // Reached only by a value outside the three enumerators, since each of those returns above.
    return {};
}

PricingConfigItem PricingConfigItem::fromJson(const QJsonObject& o) {
    PricingConfigItem p;
    p.currentPrice = reqInt(o, QStringLiteral("current_price"));
    p.durationDays = reqInt(o, QStringLiteral("duration_days"));
    // A price entry without the flag counts as enabled.
    p.enabled = optBool(o, QStringLiteral("enabled")).value_or(true);
    p.originalPrice = reqInt(o, QStringLiteral("original_price"));
    return p;
}

QJsonObject PricingConfigItem::toJson() const {
    return {{QStringLiteral("current_price"), currentPrice},
            {QStringLiteral("duration_days"), durationDays},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("original_price"), originalPrice}};
}

TagModel TagModel::fromJson(const QJsonObject& o) {
    // The values are positional: id and name must keep this order in the struct, and as both are
    // strings the compiler would not notice a swap.
    return {reqString(o, QStringLiteral("id")), reqString(o, QStringLiteral("name"))};
}

QJsonObject TagModel::toJson() const {
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

AssistantVersionInfo AssistantVersionInfo::fromJson(const QJsonObject& o) {
    AssistantVersionInfo v;
    v.id = reqString(o, QStringLiteral("id"));
    v.assistantId = reqString(o, QStringLiteral("assistant_id"));
    v.version = reqString(o, QStringLiteral("version"));
    v.versionCode = reqInt(o, QStringLiteral("version_code"));
    v.releaseNotes = optString(o, QStringLiteral("release_notes"));
    v.fileSize = reqInt(o, QStringLiteral("file_size"));
    v.fileMd5 = optString(o, QStringLiteral("file_md5"));
    v.minSupportOs = optString(o, QStringLiteral("min_support_os"));
    v.isForced = optBool(o, QStringLiteral("is_forced")).value_or(false);
    // A missing status becomes 1 here, matching the member default, whereas AssistantItem requires
    // its status.
    v.status = optInt(o, QStringLiteral("status")).value_or(1);
    v.createdAt = reqString(o, QStringLiteral("created_at"));
    return v;
}

QJsonObject AssistantVersionInfo::toJson() const {
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("assistant_id"), assistantId},
                  {QStringLiteral("version"), version},
                  {QStringLiteral("version_code"), versionCode},
                  {QStringLiteral("file_size"), fileSize},
                  {QStringLiteral("is_forced"), isForced},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("created_at"), createdAt}};
    putOptional(o, QStringLiteral("release_notes"), releaseNotes);
    putOptional(o, QStringLiteral("file_md5"), fileMd5);
    putOptional(o, QStringLiteral("min_support_os"), minSupportOs);
    return o;
}

namespace {

// "pricing_config" arrives as an array or as a text holding one; a text that is not JSON counts as absent.
QList<PricingConfigItem> decodePricingConfig(const QJsonObject& o) {
    // Held in a variable because a text is replaced below with the value parsed from it, after
    // which both forms share the same checks.
    QJsonValue raw = o.value(QStringLiteral("pricing_config"));
    // An empty text is not parsed; it stays a string and is rejected by the array check below.
    if (raw.isString() && !raw.toString().isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(raw.toString().toUtf8(), &error);
        // Broken text such as [1 ends here with an empty list, without an error.
        if (error.error != QJsonParseError::NoError)
            return {};
        // Wrapping an object as well lets the array check reject it: the text {} parses, turns
        // into an object and throws, while [] gives an empty list.
        raw = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    if (raw.isUndefined() || raw.isNull())
        return {};
    if (!raw.isArray())
        throw DecodeError(QStringLiteral("字段类型错误 pricing_config"));
    return decodeList<PricingConfigItem>(raw.toArray(), &PricingConfigItem::fromJson);
}

} // namespace

AssistantItem AssistantItem::fromJson(const QJsonObject& o) {
    AssistantItem a;
    a.id = reqString(o, QStringLiteral("id"));
    a.name = reqString(o, QStringLiteral("name"));
    a.description = reqString(o, QStringLiteral("description"));
    a.category = reqString(o, QStringLiteral("category"));
    a.gameName = optString(o, QStringLiteral("game_name"));
    // The list answer names this key icon_url, where the detail answer uses icon.
    a.icon = optString(o, QStringLiteral("icon_url"));
    a.screenshots = optStringList(o, QStringLiteral("screenshots")).value_or(QStringList{});
    a.version = reqString(o, QStringLiteral("version"));
    a.status = reqInt(o, QStringLiteral("status"));
    // Missing counts, ratings and prices read as zero, so zero does not prove that the server sent
    // the value.
    a.downloadCount = optInt(o, QStringLiteral("download_count")).value_or(0);
    a.rating = optDouble(o, QStringLiteral("rating")).value_or(0.0);
    a.isFree = reqBool(o, QStringLiteral("is_free"));
    a.price = optInt(o, QStringLiteral("price")).value_or(0);
    a.pricingConfig = decodePricingConfig(o);
    a.createdAt = reqString(o, QStringLiteral("created_at"));
    // An absent update time or author becomes an empty string, which toJson later writes as a
    // present key.
    a.updatedAt = optString(o, QStringLiteral("updated_at")).value_or(QString());
    a.author = optString(o, QStringLiteral("author")).value_or(QString());
    a.tags =
        decodeList<TagModel>(optArray(o, QStringLiteral("tags")).value_or(QJsonArray{}), &TagModel::fromJson);
    a.versions = decodeList<AssistantVersionInfo>(
        optArray(o, QStringLiteral("versions")).value_or(QJsonArray{}), &AssistantVersionInfo::fromJson);
    a.offlineType = offlineTypeFromJson(o, QStringLiteral("offline_type"));
    return a;
}

QJsonObject AssistantItem::toJson() const {
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("description"), description},
                  {QStringLiteral("category"), category},
                  {QStringLiteral("screenshots"), QJsonArray::fromStringList(screenshots)},
                  {QStringLiteral("version"), version},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("download_count"), downloadCount},
                  {QStringLiteral("rating"), rating},
                  {QStringLiteral("is_free"), isFree},
                  {QStringLiteral("price"), price},
                  {QStringLiteral("pricing_config"), encodeList(pricingConfig)},
                  {QStringLiteral("created_at"), createdAt},
                  {QStringLiteral("updated_at"), updatedAt},
                  {QStringLiteral("author"), author},
                  {QStringLiteral("tags"), encodeList(tags)},
                  {QStringLiteral("versions"), encodeList(versions)},
                  {QStringLiteral("offline_type"), offlineTypeWireText(offlineType)}};
    // Unlike the fields above, these two keep their absence and are left out when unset.
    putOptional(o, QStringLiteral("game_name"), gameName);
    putOptional(o, QStringLiteral("icon_url"), icon);
    return o;
}

} // namespace tarnwick
