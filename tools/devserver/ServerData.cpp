/*
 * Holds the whole state of the server in plain lists and maps, and moves it from and to one JSON
 * document. load reads hand-written seed data as well as what toJson wrote: the read helpers fill
 * in missing values, and the write helpers put out the resolved ones under the same key names.
 * Between the two, callers look records up through the finder methods and change them in place
 * through the returned pointers. The hashing and random helpers at the end serve passwords, tokens
 * and generated ids, and load itself uses some of them.
 */
#include "devserver/ServerData.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace tarnwick::devserver {

namespace {

// The count is not saved beside a user's hash, so changing it makes every stored password_hash
// stop matching until the password is set again.
constexpr int kPasswordIterations = 20000;

// A missing key or a value that is not an array gives an empty list. An item that is not a string
// becomes an empty string, so the positions of the others stay the same.
QStringList toStringList(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list << item.toString();
    return list;
}

// Only real JSON numbers count: the text "12" yields the fallback, and 19.9 is cut to 19. JSON
// numbers pass through a double here, which is exact for whole numbers up to 2^53.
qint64 toInt64(const QJsonValue& value, qint64 fallback = 0) {
    return value.isDouble() ? qint64(value.toDouble()) : fallback;
}

// Seed files may give times relative to now ("*_days_ago", "*_in_days") so the data never goes stale.
qint64 seedTime(const QJsonObject& json, const QString& key, qint64 fallback) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The plain key wins over both relative forms, and it is the one the write helpers put out. A
    // relative seed time therefore becomes a fixed one after the first save. If the key is there
    // but holds no number, the fallback applies and the relative forms are not tried.
    if (json.contains(key))
        return toInt64(json.value(key), fallback);
    // Fractions of a day work because the product is cut to whole seconds only at the end: 1.5
    // days ago is now minus 129600.
    if (json.contains(key + QStringLiteral("_days_ago")))
        return now - qint64(json.value(key + QStringLiteral("_days_ago")).toDouble() * 86400);
    if (json.contains(key + QStringLiteral("_in_days")))
        return now + qint64(json.value(key + QStringLiteral("_in_days")).toDouble() * 86400);
    return fallback;
}

// Reads both kinds of user entry: a seed entry with a clear "password", and a saved one with
// "salt" and "password_hash". Missing texts become empty and missing membership times become 0.
UserRecord readUser(const QJsonObject& o) {
    UserRecord u;
    u.id = o.value("id").toString();
    u.username = o.value("username").toString();
    u.email = o.value("email").toString();
    u.phone = o.value("phone").toString();
    // Without an explicit flag an address counts as verified as soon as there is one. A seed that
    // needs an unverified address must say false; an empty address defaults to unverified.
    u.emailVerified = o.value("email_verified").toBool(!u.email.isEmpty());
    u.phoneVerified = o.value("phone_verified").toBool(!u.phone.isEmpty());
    u.avatar = o.value("avatar").toString();
    u.createdAt = seedTime(o, "created_at", QDateTime::currentSecsSinceEpoch());
    u.membershipType = o.value("membership_type").toString();
    u.memberStart = seedTime(o, "member_start", 0);
    u.memberEnd = seedTime(o, "member_end", 0);
    u.autoRenew = o.value("auto_renew").toBool();
    u.deviceIds = toStringList(o.value("device_ids"));
    // A password in the file takes precedence over a salt and hash next to it. writeUser never
    // writes this key, so a saved user goes through the other branch and keeps its salt and hash
    // unchanged.
    if (o.contains("password")) {
        // Seed accounts name their password; only the salted hash of its MD5 is kept.
        u.salt = ServerData::randomHex(16);
        // hashPassword works on the MD5 hex text and not on the password itself, so a seed
        // password must be put through md5Hex first to match a login that presents that same
        // lower-case text.
        u.passwordHash =
            ServerData::hashPassword(ServerData::md5Hex(o.value("password").toString().toUtf8()), u.salt);
    } else {
        u.salt = o.value("salt").toString();
        u.passwordHash = o.value("password_hash").toString();
    }
    return u;
}

// The key names must match those in readUser; a field added on one side only would be lost or
// reset on the next load. Times are written as absolute seconds.
QJsonObject writeUser(const UserRecord& u) {
    return QJsonObject{{"id", u.id},
                       {"username", u.username},
                       {"salt", u.salt},
                       {"password_hash", u.passwordHash},
                       {"email", u.email},
                       {"phone", u.phone},
                       {"email_verified", u.emailVerified},
                       {"phone_verified", u.phoneVerified},
                       {"avatar", u.avatar},
                       {"created_at", u.createdAt},
                       {"membership_type", u.membershipType},
                       {"member_start", u.memberStart},
                       {"member_end", u.memberEnd},
                       {"auto_renew", u.autoRenew},
                       {"device_ids", QJsonArray::fromStringList(u.deviceIds)}};
}

// The assistant's id is passed in because a version entry without its own id derives one from it.
VersionRecord readVersion(const QJsonObject& o, const QString& assistantId) {
    VersionRecord v;
    v.version = o.value("version").toString();
    v.versionCode = o.value("version_code").toInt(1);
    // The version code must already be read here. Assistant "a1" with code 3 gets the id "a1-v3";
    // with no code given it is "a1-v1". Two versions of one assistant that share a code and name
    // no id would end up with the same id.
    v.id = o.value("id").toString(assistantId + QStringLiteral("-v") + QString::number(v.versionCode));
    v.releaseNotes = o.value("release_notes").toString();
    v.isForced = o.value("is_forced").toBool();
    v.createdAt = seedTime(o, "created_at", QDateTime::currentSecsSinceEpoch());
    v.packageFile = o.value("package_file").toString();
    return v;
}

QJsonObject writeVersion(const VersionRecord& v) {
    return QJsonObject{{"id", v.id},
                       {"version", v.version},
                       {"version_code", v.versionCode},
                       {"release_notes", v.releaseNotes},
                       {"is_forced", v.isForced},
                       {"created_at", v.createdAt},
                       {"package_file", v.packageFile}};
}

// Fills one catalogue entry with its nested price list and versions. Several defaults build on
// fields read earlier, so the order of the assignments matters: the id comes before the versions,
// and the creation time before the update time.
AssistantRecord readAssistant(const QJsonObject& o) {
    AssistantRecord a;
    a.id = o.value("id").toString();
    a.name = o.value("name").toString();
    a.description = o.value("description").toString();
    a.longDescription = o.value("long_description").toString();
    a.category = o.value("category").toString();
    a.gameName = o.value("game_name").toString();
    a.author = o.value("author").toString();
    a.icon = o.value("icon").toString();
    a.tagIds = toStringList(o.value("tag_ids"));
    a.features = toStringList(o.value("features"));
    a.screenshots = toStringList(o.value("screenshots"));
    a.isFree = o.value("is_free").toBool();
    for (const QJsonValue& item : o.value("pricing").toArray()) {
        const QJsonObject p = item.toObject();
        PricingRecord r;
        r.durationDays = p.value("duration_days").toInt();
        r.currentPrice = toInt64(p.value("current_price"));
        // Without an original price the current one is used, so the two are equal and no reduction
        // shows. The current price has to be read first.
        r.originalPrice = toInt64(p.value("original_price"), r.currentPrice);
        // Remembers whether the entry had the key at all, apart from its value, so that
        // writeAssistant can leave it out again. An entry without it is enabled but stays without
        // it after saving.
        r.writeEnabled = p.contains("enabled");
        r.enabled = p.value("enabled").toBool(true);
        a.pricing << r;
    }
    a.pricingAsText = o.value("pricing_as_text").toBool();
    // Any text is accepted here; wireStatus treats whatever is neither "force" nor "normal" like
    // the default.
    a.offlineType = o.value("offline_type").toString(QStringLiteral("online"));
    for (const QJsonValue& item : o.value("versions").toArray())
        a.versions << readVersion(item.toObject(), a.id);
    // After this an assistant has at least one version, so code that takes the first or last needs
    // no check for an empty list straight after loading. For assistant "a1" the made-up one is
    // 1.0.0 with id "a1-v1", created at load time.
    if (a.versions.isEmpty())
        a.versions << readVersion(QJsonObject{{"version", "1.0.0"}, {"version_code", 1}}, a.id);
    a.rating = o.value("rating").toDouble();
    a.ratingCount = o.value("rating_count").toInt();
    a.downloadCount = o.value("download_count").toInt();
    a.createdAt = seedTime(o, "created_at", QDateTime::currentSecsSinceEpoch());
    // An entry never updated shows its creation time, also when that one was given relative to
    // now.
    a.updatedAt = seedTime(o, "updated_at", a.createdAt);
    a.sortOrder = o.value("sort_order").toInt();
    a.relativeDownloadUrl = o.value("relative_download_url").toBool();
    a.typeOnlyHead = o.value("type_only_head").toBool();
    return a;
}

// Counterpart of readAssistant, with the same key names. Versions made up while loading are
// written out like any others, so their ids and times stay put on later loads.
QJsonObject writeAssistant(const AssistantRecord& a) {
    QJsonArray pricing;
    for (const PricingRecord& p : a.pricing) {
        QJsonObject item{{"duration_days", p.durationDays},
                         {"current_price", p.currentPrice},
                         {"original_price", p.originalPrice}};
        // Written only if the source entry had the key, which keeps "not stated" distinct from
        // "enabled: true" across a save and load.
        if (p.writeEnabled)
            item.insert("enabled", p.enabled);
        pricing << item;
    }
    QJsonArray versions;
    for (const VersionRecord& v : a.versions)
        versions << writeVersion(v);
    return QJsonObject{{"id", a.id},
                       {"name", a.name},
                       {"description", a.description},
                       {"long_description", a.longDescription},
                       {"category", a.category},
                       {"game_name", a.gameName},
                       {"author", a.author},
                       {"icon", a.icon},
                       {"tag_ids", QJsonArray::fromStringList(a.tagIds)},
                       {"features", QJsonArray::fromStringList(a.features)},
                       {"screenshots", QJsonArray::fromStringList(a.screenshots)},
                       {"is_free", a.isFree},
                       {"pricing", pricing},
                       {"pricing_as_text", a.pricingAsText},
                       {"offline_type", a.offlineType},
                       {"versions", versions},
                       {"rating", a.rating},
                       {"rating_count", a.ratingCount},
                       {"download_count", a.downloadCount},
                       {"created_at", a.createdAt},
                       {"updated_at", a.updatedAt},
                       {"sort_order", a.sortOrder},
                       {"relative_download_url", a.relativeDownloadUrl},
                       {"type_only_head", a.typeOnlyHead}};
}

// The order carries its own copy of the assistant's and plan's names, durations and prices, so a
// later change to the catalogue does not alter what an existing order shows.
OrderRecord readOrder(const QJsonObject& o) {
    OrderRecord r;
    r.id = o.value("id").toString();
    r.orderNo = o.value("order_no").toString();
    r.userId = o.value("user_id").toString();
    r.type = o.value("type").toString();
    r.action = o.value("action").toString();
    // An order without a status is taken as not yet paid. The status is not checked against a
    // list, so a misspelt one is kept as it is.
    r.status = o.value("status").toString(QStringLiteral("pending"));
    r.totalFen = toInt64(o.value("total_fen"));
    r.paidFen = toInt64(o.value("paid_fen"));
    r.assistantId = o.value("assistant_id").toString();
    r.assistantName = o.value("assistant_name").toString();
    r.durationDays = o.value("duration_days").toInt();
    r.assistantPriceFen = toInt64(o.value("assistant_price_fen"));
    r.planId = o.value("plan_id").toString();
    r.planName = o.value("plan_name").toString();
    r.membershipType = o.value("membership_type").toString();
    r.planDays = o.value("plan_days").toInt();
    r.planPriceFen = toInt64(o.value("plan_price_fen"));
    r.paymentMethod = o.value("payment_method").toString();
    r.transactionId = o.value("transaction_id").toString();
    r.remark = o.value("remark").toString();
    // 0 stands for "no payment time given", whereas a missing creation time becomes the time of
    // loading.
    r.paidAt = seedTime(o, "paid_at", 0);
    r.createdAt = seedTime(o, "created_at", QDateTime::currentSecsSinceEpoch());
    r.updatedAt = seedTime(o, "updated_at", r.createdAt);
    return r;
}

// Must list the same keys as readOrder. Fields that do not apply to an order are written too, as
// empty texts or zeros, and read back as the same values.
QJsonObject writeOrder(const OrderRecord& r) {
    return QJsonObject{{"id", r.id},
                       {"order_no", r.orderNo},
                       {"user_id", r.userId},
                       {"type", r.type},
                       {"action", r.action},
                       {"status", r.status},
                       {"total_fen", r.totalFen},
                       {"paid_fen", r.paidFen},
                       {"assistant_id", r.assistantId},
                       {"assistant_name", r.assistantName},
                       {"duration_days", r.durationDays},
                       {"assistant_price_fen", r.assistantPriceFen},
                       {"plan_id", r.planId},
                       {"plan_name", r.planName},
                       {"membership_type", r.membershipType},
                       {"plan_days", r.planDays},
                       {"plan_price_fen", r.planPriceFen},
                       {"payment_method", r.paymentMethod},
                       {"transaction_id", r.transactionId},
                       {"remark", r.remark},
                       {"paid_at", r.paidAt},
                       {"created_at", r.createdAt},
                       {"updated_at", r.updatedAt}};
}

// Payment times are read with toInt64 and not seedTime, so the "_days_ago" and "_in_days" forms
// have no effect here, and a missing time is 0 rather than now.
PaymentRecord readPayment(const QJsonObject& o) {
    PaymentRecord p;
    p.id = o.value("id").toString();
    p.orderNo = o.value("order_no").toString();
    p.userId = o.value("user_id").toString();
    p.methodId = o.value("method_id").toString();
    p.provider = o.value("provider").toString();
    p.description = o.value("description").toString();
    p.status = o.value("status").toString(QStringLiteral("pending"));
    p.amountFen = toInt64(o.value("amount_fen"));
    p.transactionId = o.value("transaction_id").toString();
    p.failureReason = o.value("failure_reason").toString();
    p.createdAt = toInt64(o.value("created_at"));
    p.paidAt = toInt64(o.value("paid_at"));
    p.expiresAt = toInt64(o.value("expires_at"));
    return p;
}

// Mirrors readPayment key by key; all three times go out as absolute numbers, the only form that
// side reads.
QJsonObject writePayment(const PaymentRecord& p) {
    return QJsonObject{{"id", p.id},
                       {"order_no", p.orderNo},
                       {"user_id", p.userId},
                       {"method_id", p.methodId},
                       {"provider", p.provider},
                       {"description", p.description},
                       {"status", p.status},
                       {"amount_fen", p.amountFen},
                       {"transaction_id", p.transactionId},
                       {"failure_reason", p.failureReason},
                       {"created_at", p.createdAt},
                       {"paid_at", p.paidAt},
                       {"expires_at", p.expiresAt}};
}

} // namespace

// The lowest price among the enabled entries. With 2900 and 6900 enabled and 100 disabled the
// result is 2900. A free assistant gives 0 whatever its price list says.
qint64 AssistantRecord::basePrice() const {
    if (isFree)
        return 0;
    // -1 marks "nothing found yet"; starting from 0 would make every positive price lose the
    // comparison. The final qMax turns a list with no enabled entry into 0, so a result of 0 does
    // not by itself mean that isFree is set.
    qint64 lowest = -1;
    for (const PricingRecord& p : pricing)
        if (p.enabled && (lowest < 0 || p.currentPrice < lowest))
            lowest = p.currentPrice;
    return qMax<qint64>(lowest, 0);
}

// Maps the stored offline type to the number used in replies. "online" and any unknown text both
// give 1, so a new type needs its own case here.
int AssistantRecord::wireStatus() const {
    if (offlineType == QLatin1String("force"))
        return 4;
    if (offlineType == QLatin1String("normal"))
        return 0;
    return 1;
}

// Expiry is worked out at each call from the given time and never stored, so nothing has to run
// when a purchase ends, and extending expiresAt revives it. An expiresAt of 0 means no end. At
// exactly expiresAt the purchase is already expired: with 1000 it holds at 999 and is over at
// 1000. Other base statuses, "active" included, ignore the date.
QString OwnedAssistantRecord::status(qint64 now) const {
    if (baseStatus == QLatin1String("purchased") && expiresAt > 0 && expiresAt <= now)
        return QStringLiteral("expired");
    return baseStatus;
}

// Hidden entries are refused before the status is looked at. Going through status() and not
// baseStatus is what shuts out a purchase past its end; "favorited" is not usable either.
bool OwnedAssistantRecord::usable(qint64 now) const {
    if (hidden)
        return false;
    const QString s = status(now);
    return s == QLatin1String("active") || s == QLatin1String("purchased");
}

// Adds the records of the document to the lists, so it is meant for a fresh object; a second call
// would append to what is there. The checks come last, which means the members are already filled
// when it returns false, and the caller should discard the object then. The error pointer may be
// null.
bool ServerData::load(const QJsonObject& json, QString* error) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QJsonValue& v : json.value("users").toArray())
        users << readUser(v.toObject());
    for (const QJsonValue& v : json.value("membership_history").toArray()) {
        const QJsonObject o = v.toObject();
        MembershipHistoryRecord r;
        r.id = o.value("id").toString();
        r.userId = o.value("user_id").toString();
        r.membershipType = o.value("membership_type").toString();
        r.action = o.value("action").toString();
        r.orderNo = o.value("order_no").toString();
        r.amountFen = toInt64(o.value("amount"));
        r.startedAt = seedTime(o, "started_at", now);
        r.expiredAt = seedTime(o, "expired_at", now);
        // Falls back to the start time just read, so a history entry dates from the start of its
        // membership unless it says otherwise.
        r.createdAt = seedTime(o, "created_at", r.startedAt);
        membershipHistory << r;
    }
    for (const QJsonValue& v : json.value("tags").toArray())
        tags << TagRecord{v.toObject().value("id").toString(), v.toObject().value("name").toString()};
    for (const QJsonValue& v : json.value("assistants").toArray())
        assistants << readAssistant(v.toObject());
    for (const QJsonValue& v : json.value("user_assistants").toArray()) {
        const QJsonObject o = v.toObject();
        OwnedAssistantRecord r;
        r.userId = o.value("user_id").toString();
        // Seed entries may name the owner by username instead of id. The lookup searches the users
        // read at the top of this method, so that loop has to stay ahead of this one. toJson
        // writes only the id.
        if (r.userId.isEmpty())
            if (const UserRecord* u = userByName(o.value("username").toString()))
                r.userId = u->id;
        r.assistantId = o.value("assistant_id").toString();
        // A seed entry without an id gets "ua-" and 12 random hex digits. It differs from one load
        // of the seed to the next and becomes lasting once toJson has saved it.
        r.id = o.value("id").toString(QStringLiteral("ua-") + randomHex(6));
        r.baseStatus = o.value("status").toString(QStringLiteral("favorited"));
        r.purchaseType = o.value("purchase_type").toString();
        r.durationDays = o.value("duration_days").toInt();
        // The fallback 0 is read by status() as "does not expire", so a purchase without a date
        // stays valid.
        r.expiresAt = seedTime(o, "expires_at", 0);
        r.createdAt = seedTime(o, "created_at", now);
        r.hidden = o.value("hidden").toBool();
        ownedAssistants << r;
    }
    for (const QJsonValue& v : json.value("orders").toArray())
        orders << readOrder(v.toObject());
    for (const QJsonValue& v : json.value("payments").toArray())
        payments << readPayment(v.toObject());
    for (const QJsonValue& v : json.value("membership_plans").toArray()) {
        const QJsonObject o = v.toObject();
        PlanRecord p;
        p.id = o.value("id").toString();
        p.name = o.value("name").toString();
        p.type = o.value("type").toString();
        p.durationDays = o.value("duration_days").toInt();
        p.priceFen = toInt64(o.value("price_fen"));
        // As with assistant prices, a plan without an original price uses its current one, which
        // must be read before.
        p.originalPriceFen = toInt64(o.value("original_price_fen"), p.priceFen);
        p.discount = o.value("discount").toString();
        p.features = toStringList(o.value("features"));
        p.isRecommend = o.value("is_recommend").toBool();
        plans << p;
    }
    for (const QJsonValue& v : json.value("payment_methods").toArray()) {
        const QJsonObject o = v.toObject();
        // The values are matched to the fields by position, so their order must follow the
        // declaration of PaymentMethodRecord; swapping two texts would still compile. A method
        // counts as enabled unless the file says false.
        paymentMethods << PaymentMethodRecord{
            o.value("id").toString(),          o.value("name").toString(),
            o.value("method_type").toString(), o.value("channel_id").toString(),
            o.value("icon_url").toString(),    o.value("is_enabled").toBool(true)};
    }
    // A missing section yields an empty object, so the lines below then set empty texts, code 0,
    // no force and the present time as publish date, and need no check of their own.
    const QJsonObject update = json.value("client_update").toObject();
    clientUpdate.version = update.value("version").toString();
    clientUpdate.versionCode = update.value("version_code").toInt();
    clientUpdate.force = update.value("is_force_update").toBool();
    clientUpdate.releaseNotes = update.value("release_notes").toString();
    clientUpdate.minRequiredVersion = update.value("min_required_version").toString();
    clientUpdate.publishDate = seedTime(update, "publish_date", now);
    for (const QJsonValue& v : json.value("system_config").toArray())
        systemConfig << qMakePair(v.toObject().value("config_key").toString(),
                                  v.toObject().value("config_value").toString());
    // Sessions and refresh tokens are objects and not arrays: the map key is the JSON key, so each
    // is unique. Their times are in milliseconds, unlike the seconds used by the other records,
    // and are read as absolute values without the relative forms. Expired ones are loaded too;
    // nothing is filtered here.
    const QJsonObject sessionJson = json.value("sessions").toObject();
    for (auto it = sessionJson.begin(); it != sessionJson.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        sessions.insert(it.key(),
                        SessionRecord{o.value("user_id").toString(), toInt64(o.value("expires_at_ms")),
                                      o.value("refresh_hash").toString()});
    }
    const QJsonObject refreshJson = json.value("refresh_tokens").toObject();
    for (auto it = refreshJson.begin(); it != refreshJson.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        refreshTokens.insert(it.key(),
                             RefreshRecord{o.value("user_id").toString(), toInt64(o.value("expires_at_ms"))});
    }
    // These two are kept as raw JSON and handed back by toJson unchanged, so fields this class
    // knows nothing about survive a save.
    feedback = json.value("feedback").toArray();
    analyticsEvents = json.value("analytics_events").toArray();

    for (const AssistantRecord& a : assistants) {
        // The anchored pattern must cover the whole id, so "a/b", an empty id and one of 129
        // characters all fail. Being static, it is compiled once and not per assistant.
        static const QRegularExpression safeId(
            QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]{1,128}")));
        // "." and ".." consist of allowed characters and would match the pattern, but in a file
        // path they name directories, so they are refused by hand. One bad id rejects the whole
        // document.
        if (!safeId.match(a.id).hasMatch() || a.id == QLatin1String(".") || a.id == QLatin1String("..")) {
            if (error)
                *error = QStringLiteral("种子数据中的辅助 id 无效: %1").arg(a.id);
            return false;
        }
    }
    // A server needs at least one user and one assistant; the other sections may be missing or
    // empty.
    if (users.isEmpty() || assistants.isEmpty()) {
        if (error)
            *error = QStringLiteral("种子数据缺少用户或辅助");
        return false;
    }
    return true;
}

// Builds the document that load reads back, so each key here must match the one used there. Values
// that load made up or worked out, such as random ids, default versions and relative times, are
// written in their final form, which makes the saved state stable from then on.
QJsonObject ServerData::toJson() const {
    QJsonArray userArray;
    for (const UserRecord& u : users)
        userArray << writeUser(u);
    QJsonArray history;
    for (const MembershipHistoryRecord& r : membershipHistory)
        history << QJsonObject{{"id", r.id},
                               {"user_id", r.userId},
                               {"membership_type", r.membershipType},
                               {"action", r.action},
                               {"order_no", r.orderNo},
                               {"amount", r.amountFen},
                               {"started_at", r.startedAt},
                               {"expired_at", r.expiredAt},
                               {"created_at", r.createdAt}};
    QJsonArray tagArray;
    for (const TagRecord& t : tags)
        tagArray << QJsonObject{{"id", t.id}, {"name", t.name}};
    QJsonArray assistantArray;
    for (const AssistantRecord& a : assistants)
        assistantArray << writeAssistant(a);
    QJsonArray owned;
    // The stored base status is written, not the result of status(). Saving the latter would turn
    // a lapsed purchase into a lasting "expired", and a later extension of expiresAt could no
    // longer bring it back.
    for (const OwnedAssistantRecord& r : ownedAssistants)
        owned << QJsonObject{{"id", r.id},
                             {"user_id", r.userId},
                             {"assistant_id", r.assistantId},
                             {"status", r.baseStatus},
                             {"purchase_type", r.purchaseType},
                             {"duration_days", r.durationDays},
                             {"expires_at", r.expiresAt},
                             {"created_at", r.createdAt},
                             {"hidden", r.hidden}};
    QJsonArray orderArray;
    for (const OrderRecord& r : orders)
        orderArray << writeOrder(r);
    QJsonArray paymentArray;
    for (const PaymentRecord& p : payments)
        paymentArray << writePayment(p);
    QJsonArray planArray;
    for (const PlanRecord& p : plans)
        planArray << QJsonObject{{"id", p.id},
                                 {"name", p.name},
                                 {"type", p.type},
                                 {"duration_days", p.durationDays},
                                 {"price_fen", p.priceFen},
                                 {"original_price_fen", p.originalPriceFen},
                                 {"discount", p.discount},
                                 {"features", QJsonArray::fromStringList(p.features)},
                                 {"is_recommend", p.isRecommend}};
    QJsonArray methodArray;
    for (const PaymentMethodRecord& m : paymentMethods)
        methodArray << QJsonObject{{"id", m.id},
                                   {"name", m.name},
                                   {"method_type", m.methodType},
                                   {"channel_id", m.channelId},
                                   {"icon_url", m.iconUrl},
                                   {"is_enabled", m.enabled}};
    QJsonArray config;
    // Pairs are written in list order and a repeated key is kept, which a JSON object would not
    // allow.
    for (const auto& [key, value] : systemConfig)
        config << QJsonObject{{"config_key", key}, {"config_value", value}};
    QJsonObject sessionJson;
    for (auto it = sessions.begin(); it != sessions.end(); ++it)
        sessionJson.insert(it.key(), QJsonObject{{"user_id", it->userId},
                                                 {"expires_at_ms", it->expiresAtMs},
                                                 {"refresh_hash", it->refreshHash}});
    QJsonObject refreshJson;
    for (auto it = refreshTokens.begin(); it != refreshTokens.end(); ++it)
        refreshJson.insert(it.key(),
                           QJsonObject{{"user_id", it->userId}, {"expires_at_ms", it->expiresAtMs}});
    return QJsonObject{
        {"users", userArray},
        {"membership_history", history},
        {"tags", tagArray},
        {"assistants", assistantArray},
        {"user_assistants", owned},
        {"orders", orderArray},
        {"payments", paymentArray},
        {"membership_plans", planArray},
        {"payment_methods", methodArray},
        {"client_update", QJsonObject{{"version", clientUpdate.version},
                                      {"version_code", clientUpdate.versionCode},
                                      {"is_force_update", clientUpdate.force},
                                      {"release_notes", clientUpdate.releaseNotes},
                                      {"min_required_version", clientUpdate.minRequiredVersion},
                                      {"publish_date", clientUpdate.publishDate}}},
        {"system_config", config},
        {"sessions", sessionJson},
        {"refresh_tokens", refreshJson},
        {"feedback", feedback},
        {"analytics_events", analyticsEvents}};
}

// Returns the first exact, case-sensitive match, or null. As with the other finders the pointer
// leads into the list itself, so changes through it are changes to the stored record. Do not keep
// it across an append or removal, since either may move the elements.
UserRecord* ServerData::userByName(const QString& username) {
    auto it =
        std::find_if(users.begin(), users.end(), [&](const UserRecord& u) { return u.username == username; });
    return it == users.end() ? nullptr : &*it;
}

UserRecord* ServerData::userById(const QString& id) {
    auto it = std::find_if(users.begin(), users.end(), [&](const UserRecord& u) { return u.id == id; });
    return it == users.end() ? nullptr : &*it;
}

AssistantRecord* ServerData::assistant(const QString& id) {
    auto it = std::find_if(assistants.begin(), assistants.end(),
                           [&](const AssistantRecord& a) { return a.id == id; });
    return it == assistants.end() ? nullptr : &*it;
}

// The pair of user and assistant identifies the entry. Hidden ones are found as well, so callers
// that must skip them check hidden or usable().
OwnedAssistantRecord* ServerData::owned(const QString& userId, const QString& assistantId) {
    auto it =
        std::find_if(ownedAssistants.begin(), ownedAssistants.end(), [&](const OwnedAssistantRecord& r) {
            return r.userId == userId && r.assistantId == assistantId;
        });
    return it == ownedAssistants.end() ? nullptr : &*it;
}

// Accepts either the internal id or the order number. Since the user must match too, an order of
// someone else gives null, just like one that does not exist.
OrderRecord* ServerData::order(const QString& userId, const QString& idOrNumber) {
    auto it = std::find_if(orders.begin(), orders.end(), [&](const OrderRecord& o) {
        return o.userId == userId && (o.id == idOrNumber || o.orderNo == idOrNumber);
    });
    return it == orders.end() ? nullptr : &*it;
}

// Searches the orders of all users; where it matters who is asking, use order() or compare userId
// afterwards.
OrderRecord* ServerData::orderByNumber(const QString& orderNo) {
    auto it = std::find_if(orders.begin(), orders.end(),
                           [&](const OrderRecord& o) { return o.orderNo == orderNo; });
    return it == orders.end() ? nullptr : &*it;
}

// Finds by payment id alone, without regard to the user or the status; the caller compares userId
// and looks at status itself.
PaymentRecord* ServerData::payment(const QString& id) {
    auto it =
        std::find_if(payments.begin(), payments.end(), [&](const PaymentRecord& p) { return p.id == id; });
    return it == payments.end() ? nullptr : &*it;
}

const PlanRecord* ServerData::plan(const QString& id) const {
    auto it = std::find_if(plans.begin(), plans.end(), [&](const PlanRecord& p) { return p.id == id; });
    return it == plans.end() ? nullptr : &*it;
}

// Disabled methods are returned as well; the enabled field has to be tested by the caller.
const PaymentMethodRecord* ServerData::paymentMethod(const QString& id) const {
    auto it = std::find_if(paymentMethods.begin(), paymentMethods.end(),
                           [&](const PaymentMethodRecord& m) { return m.id == id; });
    return it == paymentMethods.end() ? nullptr : &*it;
}

// Derives 32 bytes with PBKDF2 and returns them as 64 lower-case hex digits. The salt is decoded
// from hex first, so the 32 digits from randomHex(16) count as 16 bytes. Equal inputs give equal
// output, so a login is checked by hashing again with the user's salt and comparing.
QString ServerData::hashPassword(const QString& clientHash, const QString& saltHex) {
    return QString::fromLatin1(
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, clientHash.toUtf8(),
                                           QByteArray::fromHex(saltHex.toLatin1()), kPasswordIterations, 32)
            .toHex());
}

// Gives 32 lower-case hex digits. Case matters to callers, as hashPassword hashes the text of this
// result.
QString ServerData::md5Hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// The result has two characters per byte, so randomHex(8) is 16 long. The buffer may start
// uninitialized because the two steps below overwrite every byte. The system generator draws from
// the operating system's secure source, which matters for the salts made here.
QString ServerData::randomHex(int bytes) {
    QByteArray buffer(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(buffer.data()), bytes / 4);
    // Fills the 0 to 3 bytes left after the whole 32-bit words. For 6 bytes one word covers 0 to 3
    // and this loop sets 4 and 5; for 16 it does not run.
    for (int i = bytes - bytes % 4; i < bytes; ++i)
        buffer[i] = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(buffer.toHex());
}

// With no salt the same token always gives the same 64 hex digits, so a presented token can be
// hashed and compared with a stored hash without the token itself being kept.
QString ServerData::tokenHash(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace tarnwick::devserver
