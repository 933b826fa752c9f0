#include "devserver/CatalogueApi.h"

#include "devserver/DevServerImpl.h"
#include "devserver/Replies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace tarnwick::devserver {

namespace {

int pageSize(const HttpRequest& request) {
    bool ok = false;
    const int size = request.queryValue(QStringLiteral("page_size")).toInt(&ok);
    return ok ? std::clamp(size, 1, 100) : 20;
}

int pageNumber(const HttpRequest& request) {
    bool ok = false;
    const int page = request.queryValue(QStringLiteral("page")).toInt(&ok);
    return ok ? std::max(page, 1) : 1;
}

int totalPages(qsizetype total, int size) {
    return std::max(1, int((total + size - 1) / size));
}

// Serves [first, last] of a file for a "Range: bytes=..." header; a single range only.
struct ByteRange {
    qint64 first = 0;
    qint64 last = -1;
    bool partial = false;
    bool satisfiable = true;
};

ByteRange parseRange(const QByteArray& header, qint64 size) {
    ByteRange range{0, size - 1, false, true};
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("bytes=(\\d*)-(\\d*)")));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header.trimmed()));
    if (header.isEmpty() || !match.hasMatch() || (match.captured(1).isEmpty() && match.captured(2).isEmpty()))
        return range;
    range.partial = true;
    if (match.captured(1).isEmpty()) {
        const qint64 suffix = match.captured(2).toLongLong();
        range.first = std::max<qint64>(0, size - suffix);
    } else {
        range.first = match.captured(1).toLongLong();
        if (!match.captured(2).isEmpty())
            range.last = std::min(size - 1, match.captured(2).toLongLong());
    }
    range.satisfiable = range.first < size && range.first <= range.last;
    return range;
}

void addHeader(QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name,
               const QByteArray& value) {
    headers.append(qMakePair(name, value));
}

HttpReply fileReply(const HttpRequest& request, const QString& path, qint64 size,
                    QList<QPair<QByteArray, QByteArray>> headers, const QByteArray& contentType) {
    HttpReply reply;
    reply.contentType = contentType;
    reply.headers = std::move(headers);
    addHeader(reply.headers, "Accept-Ranges", "bytes");
    const ByteRange range = parseRange(request.header("Range"), size);
    if (!range.satisfiable) {
        reply.status = 416;
        addHeader(reply.headers, "Content-Range", "bytes */" + QByteArray::number(size));
        return reply;
    }
    reply.filePath = path;
    reply.fileOffset = range.first;
    reply.fileLength = size == 0 ? 0 : range.last - range.first + 1;
    if (range.partial) {
        reply.status = 206;
        addHeader(reply.headers, "Content-Range",
                  "bytes " + QByteArray::number(range.first) + '-' + QByteArray::number(range.last) + '/' +
                      QByteArray::number(size));
    }
    return reply;
}

} // namespace

CatalogueApi::CatalogueApi(DevServerImpl& server)
    : m_server(server) {
    server.addRoute("GET", "/api/v1/assistants", Access::Session,
                    [this](RouteContext& c) { return list(c); });
    server.addRoute("GET", "/api/v1/assistants/tags", Access::Session,
                    [this](RouteContext& c) { return tags(c); });
    server.addRoute("GET", "/api/v1/assistants/{id}", Access::Session,
                    [this](RouteContext& c) { return detail(c); });
    server.addRoute("GET", "/api/v1/assistants/{id}/download", Access::Session,
                    [this](RouteContext& c) { return downloadInfo(c); });
    server.addRoute("GET", "/downloads/packages/{id}/{id}", Access::Public,
                    [this](RouteContext& c) { return package(c); });
    server.addRoute("GET", "/downloads/client/{id}", Access::Public,
                    [this](RouteContext& c) { return installer(c); });
    server.addRoute("GET", "/api/v1/users/me/assistants", Access::Session,
                    [this](RouteContext& c) { return myList(c); });
    server.addRoute("POST", "/api/v1/users/me/assistants", Access::Session,
                    [this](RouteContext& c) { return addMine(c); });
    server.addRoute("DELETE", "/api/v1/users/me/assistants/{id}", Access::Session,
                    [this](RouteContext& c) { return removeMine(c); });
}

QJsonObject CatalogueApi::itemJson(const AssistantRecord& a) {
    QJsonArray pricing;
    for (const PricingRecord& p : a.pricing) {
        QJsonObject item{{"current_price", p.currentPrice},
                         {"duration_days", p.durationDays},
                         {"original_price", p.originalPrice}};
        if (p.writeEnabled)
            item.insert("enabled", p.enabled);
        pricing << item;
    }
    QJsonArray tagArray;
    for (const QString& tagId : a.tagIds)
        for (const TagRecord& tag : std::as_const(m_server.data.tags))
            if (tag.id == tagId)
                tagArray << QJsonObject{{"id", tag.id}, {"name", tag.name}};
    QJsonArray versions;
    for (const VersionRecord& v : a.versions) {
        const PackageInfo info = m_server.packageInfo(m_server.packageFileFor(v));
        versions << QJsonObject{{"id", v.id},
                                {"assistant_id", a.id},
                                {"version", v.version},
                                {"version_code", v.versionCode},
                                {"release_notes", v.releaseNotes},
                                {"file_size", info.size},
                                {"file_md5", info.md5},
                                {"min_support_os", "Windows 10"},
                                {"is_forced", v.isForced},
                                {"status", 1},
                                {"created_at", Replies::isoTime(v.createdAt)}};
    }
    QJsonObject json{{"id", a.id},
                     {"name", a.name},
                     {"description", a.description},
                     {"category", a.category},
                     {"screenshots", QJsonArray::fromStringList(a.screenshots)},
                     {"version", a.current().version},
                     {"status", a.wireStatus()},
                     {"download_count", a.downloadCount},
                     {"rating", a.rating},
                     {"is_free", a.isFree},
                     {"price", a.basePrice()},
                     {"pricing_config", a.pricingAsText
                                            ? QJsonValue(QString::fromUtf8(
                                                  QJsonDocument(pricing).toJson(QJsonDocument::Compact)))
                                            : QJsonValue(pricing)},
                     {"created_at", Replies::isoTime(a.createdAt)},
                     {"updated_at", Replies::isoTime(a.updatedAt)},
                     {"author", a.author},
                     {"tags", tagArray},
                     {"versions", versions},
                     {"offline_type", a.offlineType}};
    if (!a.gameName.isEmpty())
        json.insert("game_name", a.gameName);
    if (!a.icon.isEmpty())
        json.insert("icon_url", a.icon);
    return json;
}

HttpReply CatalogueApi::list(RouteContext& c) {
    QList<const AssistantRecord*> items;
    for (const AssistantRecord& a : std::as_const(m_server.data.assistants))
        items << &a;
    const QString sortBy = c.request.queryValue(QStringLiteral("sort_by"));
    const bool ascending = c.request.queryValue(QStringLiteral("sort_order")) == QLatin1String("asc");
    auto key = [&sortBy](const AssistantRecord* a) -> double {
        if (sortBy == QLatin1String("created_at"))
            return double(a->createdAt);
        if (sortBy == QLatin1String("updated_at"))
            return double(a->updatedAt);
        if (sortBy == QLatin1String("download_count"))
            return a->downloadCount;
        if (sortBy == QLatin1String("rating"))
            return a->rating;
        if (sortBy == QLatin1String("price"))
            return double(a->basePrice());
        return a->sortOrder;
    };
    std::stable_sort(items.begin(), items.end(), [&](const AssistantRecord* x, const AssistantRecord* y) {
        return ascending ? key(x) < key(y) : key(x) > key(y);
    });
    const int size = pageSize(c.request);
    const int page = pageNumber(c.request);
    QJsonArray assistants;
    for (qsizetype i = qsizetype(page - 1) * size; i < items.size() && i < qsizetype(page) * size; ++i)
        assistants << itemJson(*items.at(i));
    return Replies::success(QJsonObject{{"assistants", assistants},
                                        {"total", int(items.size())},
                                        {"page", page},
                                        {"page_size", size},
                                        {"total_pages", totalPages(items.size(), size)}});
}

HttpReply CatalogueApi::tags(RouteContext&) {
    QJsonArray array;
    for (const TagRecord& tag : std::as_const(m_server.data.tags))
        array << QJsonObject{{"id", tag.id}, {"name", tag.name}};
    return Replies::success(QJsonObject{{"tags", array}});
}

HttpReply CatalogueApi::detail(RouteContext& c) {
    const AssistantRecord* a = m_server.data.assistant(c.args.value(0));
    if (!a)
        return Replies::failure(4001);
    const VersionRecord& v = a->current();
    const PackageInfo info = m_server.packageInfo(m_server.packageFileFor(v));
    QJsonArray durations;
    for (const PricingRecord& p : a->pricing)
        if (p.enabled)
            durations << QJsonObject{{"days", p.durationDays}, {"price", double(p.currentPrice) / 100.0}};
    QJsonObject json{
        {"id", a->id},
        {"name", a->name},
        {"description", a->description},
        {"long_description", a->longDescription},
        {"category", a->category},
        {"screenshots", QJsonArray::fromStringList(a->screenshots)},
        {"features", QJsonArray::fromStringList(a->features)},
        {"current_version",
         QJsonObject{{"id", v.id},
                     {"version", v.version},
                     {"size", info.size},
                     {"download_url", QStringLiteral("/api/v1/assistants/%1/download")
                                          .arg(QString::fromLatin1(QUrl::toPercentEncoding(a->id)))},
                     {"change_log", v.releaseNotes},
                     {"released_at", v.createdAt}}},
        {"download_count", a->downloadCount},
        {"rating", a->rating},
        {"rating_count", a->ratingCount},
        {"is_free", a->isFree},
        {"price", double(a->basePrice()) / 100.0},
        {"duration_options", durations},
        {"created_at", a->createdAt},
        {"updated_at", a->updatedAt},
        {"offline_type", a->offlineType}};
    if (!a->gameName.isEmpty())
        json.insert("game_name", a->gameName);
    if (!a->icon.isEmpty())
        json.insert("icon", a->icon);
    return Replies::success(json);
}

HttpReply CatalogueApi::downloadInfo(RouteContext& c) {
    AssistantRecord* a = m_server.data.assistant(c.args.value(0));
    if (!a)
        return Replies::failure(4001);
    if (a->offlineType == QLatin1String("force"))
        return Replies::failure(2004, QStringLiteral("该辅助已被平台下架"));
    const OwnedAssistantRecord* owned = m_server.data.owned(c.user->id, a->id);
    if (!a->isFree && (!owned || !owned->usable(m_server.now())))
        return Replies::failure(2004, QStringLiteral("您没有该辅助的下载权限"));
    const VersionRecord& v = a->current();
    const QString file = m_server.packageFileFor(v);
    const PackageInfo info = m_server.packageInfo(file);
    if (info.md5.isEmpty())
        return Replies::failure(4003);
    const QString ticket = m_server.issueDownloadTicket(c.user->id, *a);
    const QString path = QStringLiteral("/downloads/packages/%1/%2.exe?ticket=%3")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(a->id)),
                                  QString::fromLatin1(QUrl::toPercentEncoding(a->id)), ticket);
    a->downloadCount += 1;
    QJsonObject answer{{"download_url", a->relativeDownloadUrl ? path : m_server.absoluteUrl(path)},
                       {"file_size", info.size},
                       {"file_md5", info.md5},
                       {"version", v.version},
                       {"version_code", v.versionCode},
                       {"min_support_os", "Windows 10"},
                       {"is_forced", v.isForced},
                       {"assistant_id", a->id},
                       {"assistant_name", a->name},
                       {"expires_at", m_server.ticket(ticket)->expiresAt}};
    m_server.putSignature(answer, info.signature);
    return Replies::success(answer);
}

HttpReply CatalogueApi::package(RouteContext& c) {
    const std::optional<DownloadTicket> ticket =
        m_server.ticket(c.request.queryValue(QStringLiteral("ticket")));
    if (!ticket || ticket->assistantId != c.args.value(0))
        return Replies::failure(2004, QStringLiteral("下载链接无效或已过期"));
    const AssistantRecord* a = m_server.data.assistant(ticket->assistantId);
    const PackageInfo info = m_server.packageInfo(ticket->packageFile);
    if (!a || info.md5.isEmpty())
        return Replies::failure(4003);
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray contentType = "application/x-msdownload";
    if (!a->typeOnlyHead) {
        addHeader(headers, "Content-Disposition", "attachment; filename=\"" + a->id.toUtf8() + ".exe\"");
        contentType = "application/octet-stream";
    }
    addHeader(headers, "Content-MD5-Hex", info.md5.toLatin1());
    return fileReply(c.request, ticket->packageFile, info.size, headers, contentType);
}

HttpReply CatalogueApi::installer(RouteContext& c) {
    if (m_server.installerFile.isEmpty() || c.args.value(0) != QLatin1String("tarnwick-setup.exe"))
        return Replies::failure(4003, QStringLiteral("安装程序不存在"), 404);
    HttpReply reply = fileReply(c.request, m_server.installerFile, m_server.installerInfo.size,
                                {{"Content-Disposition", "attachment; filename=\"tarnwick-setup.exe\""}},
                                "application/x-msdownload");
    // "?stream=1": the body is sent without a length, ended by closing the connection.
    reply.unsized =
        c.request.queryValue(QStringLiteral("stream")) == QLatin1String("1") && reply.status == 200;
    return reply;
}

QJsonObject CatalogueApi::ownedJson(const OwnedAssistantRecord& owned) {
    const qint64 now = m_server.now();
    const AssistantRecord* a = m_server.data.assistant(owned.assistantId);
    QJsonObject info{{"id", owned.assistantId},
                     {"name", a ? a->name : owned.assistantId},
                     {"version", a ? a->current().version : QStringLiteral("1.0.0")},
                     {"status", a ? a->wireStatus() : 0}};
    if (a) {
        info.insert("version_code", a->current().versionCode);
        if (!a->icon.isEmpty())
            info.insert("icon", a->icon);
    }
    const QString status = owned.status(now);
    QJsonObject json{{"id", owned.id},
                     {"assistant", info},
                     {"status", status},
                     {"can_use_now", owned.usable(now) && a && a->offlineType != QLatin1String("force")},
                     {"created_at", owned.createdAt}};
    if (!owned.purchaseType.isEmpty())
        json.insert("purchaseType", owned.purchaseType);
    if (owned.durationDays > 0)
        json.insert("duration_days", owned.durationDays);
    if (owned.expiresAt > 0) {
        json.insert("expires_at", owned.expiresAt);
        json.insert("remaining_days", int(std::max<qint64>(0, (owned.expiresAt - now + 86399) / 86400)));
    }
    return json;
}

HttpReply CatalogueApi::myList(RouteContext& c) {
    QList<const OwnedAssistantRecord*> mine;
    for (const OwnedAssistantRecord& r : std::as_const(m_server.data.ownedAssistants))
        if (r.userId == c.user->id && !r.hidden)
            mine << &r;
    const int size = pageSize(c.request);
    const int page = pageNumber(c.request);
    QJsonArray items;
    for (qsizetype i = qsizetype(page - 1) * size; i < mine.size() && i < qsizetype(page) * size; ++i)
        items << ownedJson(*mine.at(i));
    return Replies::success(QJsonObject{{"items", items},
                                        {"total", int(mine.size())},
                                        {"page", page},
                                        {"page_size", size},
                                        {"total_pages", totalPages(mine.size(), size)}});
}

HttpReply CatalogueApi::addMine(RouteContext& c) {
    const QString assistantId = c.json.value("assistant_id").toString();
    const QString userId = c.json.value("user_id").toString();
    if (assistantId.isEmpty())
        return Replies::failure(1003);
    if (!userId.isEmpty() && userId != c.user->id)
        return Replies::failure(2004, QStringLiteral("不能修改其他用户的辅助列表"));
    const AssistantRecord* a = m_server.data.assistant(assistantId);
    if (!a)
        return Replies::failure(4001);
    if (a->offlineType == QLatin1String("force"))
        return Replies::failure(2004, QStringLiteral("该辅助已被平台下架"));
    if (OwnedAssistantRecord* existing = m_server.data.owned(c.user->id, assistantId)) {
        existing->hidden = false;
    } else {
        OwnedAssistantRecord record;
        record.id = QStringLiteral("ua-") + ServerData::randomHex(6);
        record.userId = c.user->id;
        record.assistantId = assistantId;
        record.baseStatus = a->isFree ? QStringLiteral("active") : QStringLiteral("favorited");
        record.purchaseType = a->isFree ? QStringLiteral("free") : QString();
        record.createdAt = m_server.now();
        m_server.data.ownedAssistants.append(record);
    }
    return Replies::success(ownedJson(*m_server.data.owned(c.user->id, assistantId)),
                            QStringLiteral("添加成功"));
}

HttpReply CatalogueApi::removeMine(RouteContext& c) {
    // A bought entry is only hidden, so removing it from the list never throws away paid time.
    const QString assistantId = c.args.value(0);
    auto& list = m_server.data.ownedAssistants;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].userId != c.user->id || list[i].assistantId != assistantId)
            continue;
        if (list[i].purchaseType == QLatin1String("purchase"))
            list[i].hidden = true;
        else
            list.removeAt(i);
        break;
    }
    return Replies::success(QJsonValue::Null, QStringLiteral("已移除"));
}

} // namespace tarnwick::devserver
