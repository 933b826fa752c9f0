/*
 * Turns the script model and its price options into JSON objects, with the status written as fixed
 * text. ScriptModel::toJson() calls the other two functions for its nested values.
 */
#include "catalogue/ScriptModel.h"

#include <QJsonArray>

namespace tarnwick {

QString scriptStatusWireText(ScriptStatus status) {
    // There is no default case, so compilers can warn when a new status lacks a text. A value
    // outside the enum gives a null string.
    switch (status) {
    case ScriptStatus::notPurchased:
        return QStringLiteral("not_purchased");
    case ScriptStatus::purchased:
        return QStringLiteral("purchased");
    case ScriptStatus::expired:
        return QStringLiteral("expired");
    }
    return {};
}

QJsonObject PriceOption::toJson() const {
    QJsonObject o{{QStringLiteral("days"), days}, {QStringLiteral("price"), price}};
    // Without a discount the key is left out altogether, unlike creatorAvatar and expireAt in
    // ScriptModel, which are written as null.
    if (discount)
        o.insert(QStringLiteral("discount"), *discount);
    return o;
}

QJsonObject ScriptModel::toJson() const {
    QJsonArray options;
    for (const PriceOption& p : priceOptions)
        options.append(p.toJson());
    // The top-level price is in fen, while the prices inside priceOptions are in yuan; readers
    // must not mix them.
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description},
        {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
        {QStringLiteral("tagIds"), QJsonArray::fromStringList(tagIds)},
        {QStringLiteral("creatorName"), creatorName},
        {QStringLiteral("creatorAvatar"), creatorAvatar ? QJsonValue(*creatorAvatar) : QJsonValue()},
        {QStringLiteral("updatedAt"), updatedAt.toString(Qt::ISODateWithMs)},
        {QStringLiteral("isFree"), isFree},
        {QStringLiteral("price"), price},
        {QStringLiteral("priceOptions"), options},
        {QStringLiteral("isDownloaded"), isDownloaded},
        {QStringLiteral("status"), scriptStatusWireText(status)},
        {QStringLiteral("expireAt"),
         expireAt ? QJsonValue(expireAt->toString(Qt::ISODateWithMs)) : QJsonValue()},
        {QStringLiteral("version"), version},
        {QStringLiteral("latestVersionCode"), latestVersionCode},
        {QStringLiteral("isOffline"), isOffline},
        {QStringLiteral("isForceOffline"), isForceOffline},
    };
}

} // namespace tarnwick
