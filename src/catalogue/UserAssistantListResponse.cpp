/*
 * Translates the user's own assistant list between JSON and typed values. Decoding runs from the
 * page down: the page decodes its entries, and an entry decodes its nested assistant and its two
 * enum texts. Encoding takes the same way down and writes the keys that decoding reads.
 */
#include "catalogue/UserAssistantListResponse.h"

#include "catalogue/JsonDecode.h"

namespace tarnwick {

using namespace json;

// Both directions rest on this mapping: toJson writes the text, and statusFromText finds a status
// by comparing against it. Changing a text changes what is accepted as well as what is written.
QString userAssistantStatusWireText(UserAssistantStatus status) {
    switch (status) {
    case UserAssistantStatus::favorited:
        return QStringLiteral("favorited");
    case UserAssistantStatus::active:
        return QStringLiteral("active");
    case UserAssistantStatus::purchased:
        return QStringLiteral("purchased");
    case UserAssistantStatus::expired:
        return QStringLiteral("expired");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; the result is then
    // a null QString.
    return {};
}

namespace {

// Tries the four statuses in turn and compares exactly, case included: "expired" fails against
// three texts and matches the fourth, while "Expired" throws. A new enumerator needs a place in
// this list as well as in the switch, or its text is rejected here.
UserAssistantStatus statusFromText(const QString& text) {
    for (auto s : {UserAssistantStatus::favorited, UserAssistantStatus::active,
                   UserAssistantStatus::purchased, UserAssistantStatus::expired}) {
        if (userAssistantStatusWireText(s) == text)
            return s;
    }
    throw DecodeError(QStringLiteral("未知的辅助状态 %1").arg(text));
}

// A missing key, a value that is no string and an unknown text all end in nullopt: toString()
// gives an empty string for the first two, which matches neither text. UserAssistantItem::toJson
// then leaves the key out, so an unknown text is lost on a round trip.
std::optional<PurchaseType> purchaseTypeFromJson(const QJsonObject& o) {
    const QJsonValue v = o.value(QStringLiteral("purchaseType"));
    if (v.toString() == QLatin1String("purchase"))
        return PurchaseType::purchase;
    if (v.toString() == QLatin1String("free"))
        return PurchaseType::free;
    return std::nullopt;
}

} // namespace

MyAssistantInfo MyAssistantInfo::fromJson(const QJsonObject& o) {
    MyAssistantInfo m;
    m.id = reqString(o, QStringLiteral("id"));
    m.name = reqString(o, QStringLiteral("name"));
    m.icon = optString(o, QStringLiteral("icon"));
    m.version = reqString(o, QStringLiteral("version"));
    m.versionCode = optInt(o, QStringLiteral("version_code"));
    // The fallback 1 is also the struct's initial value, and is neither of the two withdrawn
    // states, 0 and 4.
    m.status = optInt(o, QStringLiteral("status")).value_or(1);
    return m;
}

QJsonObject MyAssistantInfo::toJson() const {
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("version"), version},
                  {QStringLiteral("status"), status}};
    putOptional(o, QStringLiteral("icon"), icon);
    putOptional(o, QStringLiteral("version_code"), versionCode);
    return o;
}

UserAssistantItem UserAssistantItem::fromJson(const QJsonObject& o) {
    UserAssistantItem u;
    u.id = reqString(o, QStringLiteral("id"));
    u.assistant = MyAssistantInfo::fromJson(reqObject(o, QStringLiteral("assistant")));
    // The key behind this call is camelCase, unlike its snake_case neighbours; toJson has to spell
    // it the same way.
    u.purchaseType = purchaseTypeFromJson(o);
    u.durationDays = optInt(o, QStringLiteral("duration_days"));
    u.expiresAt = optInt(o, QStringLiteral("expires_at"));
    u.remainingDays = optInt(o, QStringLiteral("remaining_days"));
    u.status = statusFromText(reqString(o, QStringLiteral("status")));
    // Without the flag the entry counts as not usable, whatever its status says.
    u.canUseNow = optBool(o, QStringLiteral("can_use_now")).value_or(false);
    u.createdAt = reqInt(o, QStringLiteral("created_at"));
    return u;
}

QJsonObject UserAssistantItem::toJson() const {
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("assistant"), assistant.toJson()},
                  {QStringLiteral("status"), userAssistantStatusWireText(status)},
                  {QStringLiteral("can_use_now"), canUseNow},
                  {QStringLiteral("created_at"), createdAt}};
    if (purchaseType)
        o.insert(QStringLiteral("purchaseType"), *purchaseType == PurchaseType::purchase
                                                     ? QStringLiteral("purchase")
                                                     : QStringLiteral("free"));
    putOptional(o, QStringLiteral("duration_days"), durationDays);
    putOptional(o, QStringLiteral("expires_at"), expiresAt);
    putOptional(o, QStringLiteral("remaining_days"), remainingDays);
    return o;
}

UserAssistantListResponse UserAssistantListResponse::fromJson(const QJsonObject& o) {
    UserAssistantListResponse r;
    // The list may come under either key. "items" wins when both are there; without it
    // "assistants" becomes the required one. toJson writes "items" alone.
    const bool hasItems = optArray(o, QStringLiteral("items")).has_value();
    r.items = decodeList<UserAssistantItem>(
        reqArray(o, hasItems ? QStringLiteral("items") : QStringLiteral("assistants")),
        &UserAssistantItem::fromJson);
    r.total = reqInt(o, QStringLiteral("total"));
    r.page = reqInt(o, QStringLiteral("page"));
    r.pageSize = reqInt(o, QStringLiteral("page_size"));
    r.totalPages = optInt(o, QStringLiteral("total_pages")).value_or(r.total);
    return r;
}

QJsonObject UserAssistantListResponse::toJson() const {
    return {{QStringLiteral("items"), encodeList(items)},
            {QStringLiteral("total"), total},
            {QStringLiteral("page"), page},
            {QStringLiteral("page_size"), pageSize},
            {QStringLiteral("total_pages"), totalPages}};
}

} // namespace tarnwick
