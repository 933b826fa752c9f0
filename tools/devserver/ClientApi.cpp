/*
 * Serves update checks, configuration values, fixed information pages, feedback with its uploads,
 * and analytics batches. The constructor ties paths to methods; after that the server calls in
 * with a RouteContext and gets an HttpReply back. Uploads arrive as multipart bodies: filePart()
 * cuts out the file, its bytes decide whether it is accepted, and it is stored in the feedback
 * folder under a random name that screenshot() later serves. Feedback is a separate JSON request
 * that carries the URLs returned by the uploads, so a client uploads first and submits afterwards.
 * Feedback and analytics events are appended to the shared m_server.data.
 */
#include "devserver/ClientApi.h"

#include "devserver/DevServerImpl.h"
#include "devserver/Replies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

namespace tarnwick::devserver {

namespace {

// The limits are inclusive: a file of exactly 10 MiB or a batch of exactly 200 events still
// passes, and one more byte or event is answered with HTTP 413.
constexpr qsizetype kMaxScreenshotBytes = 10 * 1024 * 1024;
constexpr qsizetype kMaxAnalyticsBatch = 200;
constexpr qsizetype kMaxLogBytes = 2 * 1024 * 1024;

// `found` tells a body without a "file" part from one whose part is empty. Both upload handlers
// refuse either case with the same reply.
struct MultipartFile {
    QString fileName;
    QByteArray content;
    bool found = false;
};

// Finds the part named "file" of a multipart/form-data body.
MultipartFile filePart(const QByteArray& contentType, const QByteArray& body) {
    MultipartFile result;
    // The position found here is reused below: the value starts 9 characters later, the length of
    // "boundary=".
    const qsizetype at = contentType.indexOf("boundary=");
    if (!contentType.startsWith("multipart/form-data") || at < 0)
        return result;
    // Isolates the boundary value and turns it into the delimiter used in the body. For
    // `multipart/form-data; boundary="X1"; charset=utf-8` the steps give `"X1"; charset=utf-8`,
    // then `"X1"`, then `--X1`.
    QByteArray boundary = contentType.mid(at + 9);
    if (const qsizetype end = boundary.indexOf(';'); end >= 0)
        boundary.truncate(end);
    boundary = "--" + boundary.trimmed().replace("\"", "");
    qsizetype position = body.indexOf(boundary);
    // At the top of each pass `position` points at the first dash of a delimiter. A pass looks at
    // one part and moves on to the delimiter that ends it.
    while (position >= 0) {
        // The extra 2 skips the line break after the delimiter, so the header text starts at its
        // first header. After the closing delimiter the same step skips its two trailing dashes,
        // and the search for another header block then normally fails and ends the loop.
        const qsizetype headerStart = position + boundary.size() + 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", headerStart);
        // The line break before the next delimiter belongs to the delimiter, not to the content,
        // so it is part of the search text. Without it, uploaded files would gain two bytes at the
        // end.
        const qsizetype next = body.indexOf("\r\n" + boundary, headerEnd);
        if (headerEnd < 0 || next < 0)
            break;
        const QByteArray headers = body.mid(headerStart, headerEnd - headerStart);
        static const QRegularExpression name(QStringLiteral("name=\"([^\"]*)\""),
                                             QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression file(QStringLiteral("filename=\"([^\"]*)\""),
                                             QRegularExpression::CaseInsensitiveOption);
        const QString headerText = QString::fromUtf8(headers);
        if (name.match(headerText).captured(1) == QLatin1String("file")) {
            result.fileName = file.match(headerText).captured(1);
            // The content starts after the 4 bytes of the blank line and stops before the closing
            // line break. With headerEnd at 100 and next at 110 it is the 6 bytes from 104 to 109.
            result.content = body.mid(headerEnd + 4, next - headerEnd - 4);
            result.found = true;
            return result;
        }
        // Steps over the line break so that `position` is again on the dashes of a delimiter, as
        // the loop expects.
        position = next + 2;
    }
    return result;
}

// Picks the extension from the leading bytes of the file, not from the uploaded name or type. An
// empty result means the format is not accepted. A new format also has to be added to the name
// pattern in screenshot(), or its files are stored but answered with 404.
QString imageExtension(const QByteArray& content) {
    if (content.startsWith("\x89PNG"))
        return QStringLiteral("png");
    if (content.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (content.startsWith("GIF8"))
        return QStringLiteral("gif");
    if (content.startsWith("BM"))
        return QStringLiteral("bmp");
    // RIFF is a container used by other formats too, so the form type at bytes 8 to 11 must say
    // WEBP. On content shorter than that, mid() returns fewer bytes and the comparison simply
    // fails.
    if (content.startsWith("RIFF") && content.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    return {};
}

// A support log is UTF-8 text: no NUL or other control bytes besides tabs and line breaks.
bool isTextLog(const QByteArray& content) {
    for (const char c : content) {
        // Plain char may be signed, and then the bytes of multi-byte UTF-8 characters would be
        // negative and count as control bytes. The cast keeps Chinese text in a log acceptable.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\n' && c != '\r' && c != '\t')
            return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() converts lazily; the work happens on assignment to the QString. hasError()
    // therefore has to be asked after this line.
    const QString text = decoder.decode(content);
    return !decoder.hasError() && !text.isEmpty();
}

} // namespace

// The handlers capture `this`, so the object must stay alive at the same address for as long as
// the server can dispatch requests to these routes. Handlers that read c.user are registered with
// Access::Session; moving one of them to Access::Public would leave it relying on a user that a
// public request need not have.
ClientApi::ClientApi(DevServerImpl& server)
    : m_server(server) {
    // The client checks right after its first frame, before anybody has signed in.
    server.addRoute("GET", "/api/v1/client/check-update", Access::Public,
                    [this](RouteContext& c) { return checkUpdate(c); });
    server.addRoute("GET", "/api/v1/client/system-config", Access::Public,
                    [this](RouteContext& c) { return systemConfig(c); });
    server.addRoute("POST", "/api/v1/feedback/upload", Access::Session,
                    [this](RouteContext& c) { return uploadScreenshot(c); });
    server.addRoute("POST", "/api/v1/feedback/log", Access::Session,
                    [this](RouteContext& c) { return uploadLog(c); });
    server.addRoute("POST", "/api/v1/feedback", Access::Session,
                    [this](RouteContext& c) { return submitFeedback(c); });
    server.addRoute("GET", "/feedback-files/{id}", Access::Public,
                    [this](RouteContext& c) { return screenshot(c); });
    server.addRoute("POST", "/api/v1/analytics/events", Access::Session,
                    [this](RouteContext& c) { return analytics(c); });
    server.addRoute("GET", "/legal/agreement", Access::Public, [this](RouteContext&) {
        return infoPage(
            QStringLiteral("星梭工坊用户协议"),
            QStringLiteral("欢迎使用星梭工坊。使用本软件即表示您同意遵守平台规则，合理使用辅助工具，"
                           "不得将账号转借他人或用于违反游戏用户协议的用途。"));
    });
    server.addRoute("GET", "/legal/privacy", Access::Public, [this](RouteContext&) {
        return infoPage(QStringLiteral("星梭工坊隐私政策"),
                        QStringLiteral("我们仅收集提供服务所必需的信息（账号、设备标识与使用统计），"
                                       "不会向第三方出售您的个人信息。"));
    });
    server.addRoute("GET", "/support", Access::Public, [this](RouteContext&) {
        return infoPage(
            QStringLiteral("星梭工坊客服中心"),
            QStringLiteral("客服工作时间：每日 9:00-22:00。请描述您遇到的问题，我们会尽快回复。"));
    });
}

// Both texts are escaped here, so callers pass plain text and not markup. The two-argument arg()
// replaces the placeholders in one pass, so a "%1" inside the text is left as it is.
HttpReply ClientApi::infoPage(const QString& title, const QString& text) {
    return Replies::html(
        QStringLiteral("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>%1</title>"
                       "</head><body style=\"font-family:sans-serif;max-width:720px;margin:40px auto\">"
                       "<h1>%1</h1><p>%2</p></body></html>")
            .arg(title.toHtmlEscaped(), text.toHtmlEscaped()));
}

HttpReply ClientApi::checkUpdate(RouteContext& c) {
    const ClientUpdateRecord& update = m_server.data.clientUpdate;
    bool ok = false;
    // A missing or non-numeric version_code counts as version 1, so such a client is offered any
    // published version with a higher code.
    int clientCode = c.request.queryValue(QStringLiteral("version_code")).toInt(&ok);
    if (!ok)
        clientCode = 1;
    const QString platform = c.request.queryValue(QStringLiteral("platform"));
    static const QStringList platforms{QStringLiteral("windows"), QStringLiteral("linux")};
    // An update is offered only if a version is published, its code is strictly higher than the
    // client's, and the platform is absent or listed. With published code 12, a client at 12 is up
    // to date and one at 11 is not; "macos" gets no update whatever its code.
    const bool newer = !update.version.isEmpty() && update.versionCode > clientCode &&
                       (platform.isEmpty() || platforms.contains(platform));
    if (!newer)
        return Replies::success(QJsonObject{{"has_update", false}}, QStringLiteral("当前已是最新版本"));
    const QString url = m_server.absoluteUrl(QStringLiteral("/downloads/client/tarnwick-setup.exe"));
    QJsonObject answer{{"has_update", true},
                       {"is_force_update", update.force},
                       {"latest_version", update.version},
                       {"latest_version_code", update.versionCode},
                       {"download_url", url},
                       {"download_url_mirror", url + QStringLiteral("?mirror=1")},
                       {"file_size", m_server.installerInfo.size},
                       {"md5", m_server.installerInfo.md5},
                       {"sha256", m_server.installerSha256},
                       {"release_notes", update.releaseNotes},
                       {"min_required_version", update.minRequiredVersion},
                       {"publish_date", Replies::isoTime(update.publishDate)}};
    // The signature is added once the other fields are in place and comes from the same
    // installerInfo as the size and MD5. These values all describe one installer file and have to
    // change together.
    m_server.putSignature(answer, m_server.installerInfo.signature);
    return Replies::success(answer);
}

HttpReply ClientApi::systemConfig(RouteContext&) {
    QJsonArray configs;
    for (const auto& [key, value] : std::as_const(m_server.data.systemConfig)) {
        // Works on a copy, so the stored value keeps its {base} placeholder and is resolved again
        // on each request with the base URL of that moment.
        QString resolved = value;
        resolved.replace(QStringLiteral("{base}"), m_server.baseUrl().toString());
        configs << QJsonObject{{"config_key", key}, {"config_value", resolved}};
    }
    return Replies::success(QJsonObject{{"configs", configs}});
}

HttpReply ClientApi::uploadScreenshot(RouteContext& c) {
    const MultipartFile file = filePart(c.request.header("Content-Type"), c.request.body);
    if (!file.found || file.content.isEmpty())
        return Replies::failure(1003, QStringLiteral("缺少截图文件"));
    if (file.content.size() > kMaxScreenshotBytes)
        return Replies::failure(1001, QStringLiteral("截图不能超过 10MB"), 413);
    // The stored name is ours; the uploaded name and type are never used to build a path.
    const QString extension = imageExtension(file.content);
    if (extension.isEmpty())
        return Replies::failure(1002, QStringLiteral("仅支持 PNG、JPG、GIF、BMP、WEBP 图片"));
    const QString folder = QDir(m_server.storageDir()).filePath(QStringLiteral("feedback"));
    // The result of mkpath() is not needed: if the folder could not be made, opening the file
    // below fails and the client gets error 9001.
    QDir().mkpath(folder);
    // The name has to fit the pattern in screenshot(), which wants 24 lowercase hex digits and a
    // known extension. Change the length here and there together, or the returned URL leads to
    // 404.
    const QString name = ServerData::randomHex(12) + QLatin1Char('.') + extension;
    // QSaveFile writes to a temporary file and puts it under the final name in commit(). A failed
    // write therefore leaves no half-written file that screenshot() could serve.
    QSaveFile out(QDir(folder).filePath(name));
    if (!out.open(QIODevice::WriteOnly) || out.write(file.content) < 0 || !out.commit())
        return Replies::failure(9001, QStringLiteral("截图保存失败"));
    // Only the last path component of the uploaded name is echoed back, with both separators
    // handled: `C:\shots\a.png` becomes `a.png`.
    HttpReply reply = Replies::success(
        QJsonObject{{"url", m_server.absoluteUrl(QStringLiteral("/feedback-files/") + name)},
                    {"file_name", file.fileName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1)},
                    {"size", file.content.size()}},
        QStringLiteral("上传成功"));
    reply.status = 201;
    return reply;
}

HttpReply ClientApi::uploadLog(RouteContext& c) {
    const MultipartFile file = filePart(c.request.header("Content-Type"), c.request.body);
    if (!file.found || file.content.isEmpty())
        return Replies::failure(1003, QStringLiteral("缺少日志文件"));
    if (file.content.size() > kMaxLogBytes)
        return Replies::failure(1001, QStringLiteral("日志不能超过 2MB"), 413);
    // Judged by content, like the screenshots: only text is kept, whatever name or type it came with.
    if (!isTextLog(file.content))
        return Replies::failure(1002, QStringLiteral("仅支持文本日志"));
    const QString folder = QDir(m_server.storageDir()).filePath(QStringLiteral("feedback"));
    QDir().mkpath(folder);
    // Logs share the folder with the screenshots and are told apart by the .log extension, from
    // which screenshot() derives the content type.
    const QString name = ServerData::randomHex(12) + QStringLiteral(".log");
    QSaveFile out(QDir(folder).filePath(name));
    if (!out.open(QIODevice::WriteOnly) || out.write(file.content) < 0 || !out.commit())
        return Replies::failure(9001, QStringLiteral("日志保存失败"));
    HttpReply reply =
        Replies::success(QJsonObject{{"url", m_server.absoluteUrl(QStringLiteral("/feedback-files/") + name)},
                                     {"size", file.content.size()}},
                         QStringLiteral("上传成功"));
    reply.status = 201;
    return reply;
}

HttpReply ClientApi::screenshot(RouteContext& c) {
    // anchoredPattern() makes the expression cover the whole name. Since the pattern allows no
    // separators and just one dot, a matching name cannot lead out of the feedback folder.
    static const QRegularExpression safeName(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{24}\\.(png|jpg|gif|bmp|webp|log)")));
    const QString name = c.args.value(0);
    const QString path =
        QDir(QDir(m_server.storageDir()).filePath(QStringLiteral("feedback"))).filePath(name);
    // The order matters: the file system is asked only about names that have passed the pattern.
    if (!safeName.match(name).hasMatch() || !QFileInfo(path).isFile())
        return Replies::failure(404, QStringLiteral("文件不存在"), 404);
    HttpReply reply;
    // Logs are served as UTF-8 text, which isTextLog() checked on upload. For images the extension
    // becomes the subtype, with "jpg" turned into the registered name "jpeg".
    reply.contentType = name.endsWith(QLatin1String(".log"))
                            ? QByteArray("text/plain; charset=utf-8")
                            : "image/" + name.section(QLatin1Char('.'), -1).toLatin1().replace("jpg", "jpeg");
    reply.filePath = path;
    reply.fileLength = QFileInfo(path).size();
    return reply;
}

HttpReply ClientApi::submitFeedback(RouteContext& c) {
    static const QStringList issueTypes{"startup_failure", "runtime_error", "ui_issue", "performance_issue",
                                        "other"};
    static const QStringList frequencies{"every_time", "often", "occasionally", "once"};
    if (!c.jsonIsObject)
        return Replies::failure(1002, QStringLiteral("请求格式错误"));
    const QString issueType = c.json.value("issue_type").toString();
    const QString description = c.json.value("description").toString().trimmed();
    const QString frequency = c.json.value("frequency").toString();
    const QJsonArray screenshots = c.json.value("screenshot_urls").toArray();
    if (!issueTypes.contains(issueType))
        return Replies::failure(1001, QStringLiteral("问题类型无效"));
    if (!frequencies.contains(frequency))
        return Replies::failure(1001, QStringLiteral("发生频率无效"));
    if (description.isEmpty() || description.size() > 5000)
        return Replies::failure(1001, QStringLiteral("问题描述不能为空且不超过5000字"));
    if (screenshots.size() > 3)
        return Replies::failure(1001, QStringLiteral("最多上传3张截图"));
    // The log is optional, so a missing field passes and is stored as an empty string. An explicit
    // JSON null is not undefined and is refused, as are numbers and objects.
    const QJsonValue logUrl = c.json.value("log_url");
    if (!logUrl.isUndefined() && !logUrl.isString())
        return Replies::failure(1001, QStringLiteral("日志地址无效"));
    const QString id = QStringLiteral("fb-") + ServerData::randomHex(8);
    // Keeps two times: `timestamp` is whatever the client sent, while `received_at` comes from the
    // server clock.
    m_server.data.feedback.append(QJsonObject{{"feedback_id", id},
                                              {"user_id", c.user->id},
                                              {"issue_type", issueType},
                                              {"description", description},
                                              {"frequency", frequency},
                                              {"screenshot_urls", screenshots},
                                              {"log_url", logUrl.toString()},
                                              {"timestamp", c.json.value("timestamp")},
                                              {"received_at", m_server.now()}});
    HttpReply reply =
        Replies::success(QJsonObject{{"feedback_id", id}, {"message", "感谢您的反馈，我们会尽快处理"}},
                         QStringLiteral("提交成功"));
    reply.status = 201;
    return reply;
}

HttpReply ClientApi::analytics(RouteContext& c) {
    const QJsonValue events = c.json.value("events");
    if (!c.jsonIsObject || !events.isArray())
        return Replies::failure(1002, QStringLiteral("埋点数据格式错误"));
    const QJsonArray batch = events.toArray();
    if (batch.size() > kMaxAnalyticsBatch)
        return Replies::failure(1001, QStringLiteral("单批埋点事件过多"), 413);
    // The whole batch is checked before anything is stored. One bad event refuses all of them, and
    // the client can resend the corrected batch without creating duplicates.
    for (const QJsonValue& event : batch) {
        const QJsonObject o = event.toObject();
        if (!event.isObject() || !o.value("event_name").isString() || !o.value("timestamp").isDouble())
            return Replies::failure(1001, QStringLiteral("埋点事件缺少 event_name 或 timestamp"));
    }
    for (const QJsonValue& event : batch) {
        QJsonObject stored = event.toObject();
        // insert() replaces an existing key, so a `received_for_user` sent by the client is
        // overwritten with the signed-in user's id.
        stored.insert("received_for_user", c.user->id);
        m_server.data.analyticsEvents.append(stored);
    }
    return Replies::success(QJsonObject{{"accepted", int(batch.size())}});
}

} // namespace tarnwick::devserver
