/*
 * Converts the download-information answer between JSON and its record. Only the address and the
 * file size are required; the other nine fields stay unset when absent or null, and toJson then
 * leaves out their keys.
 */
#include "catalogue/AssistantDownloadResponse.h"

#include "catalogue/JsonDecode.h"

namespace tarnwick {

using namespace json;

AssistantDownloadResponse AssistantDownloadResponse::fromJson(const QJsonObject& o) {
    AssistantDownloadResponse r;
    r.downloadUrl = reqString(o, QStringLiteral("download_url"));
    r.fileSize = reqInt(o, QStringLiteral("file_size"));
    // Optional here means that the key may be missing; a present value of the wrong type still
    // throws, which fails the whole record.
    r.fileMd5 = optString(o, QStringLiteral("file_md5"));
    r.version = optString(o, QStringLiteral("version"));
    r.versionCode = optInt(o, QStringLiteral("version_code"));
    r.minSupportOs = optString(o, QStringLiteral("min_support_os"));
    // Stays unset when absent, whereas AssistantVersionInfo turns a missing flag into false.
    r.isForced = optBool(o, QStringLiteral("is_forced"));
    r.assistantId = optString(o, QStringLiteral("assistant_id"));
    r.assistantName = optString(o, QStringLiteral("assistant_name"));
    r.expiresAt = optInt(o, QStringLiteral("expires_at"));
    r.signature = optString(o, QStringLiteral("signature"));
    return r;
}

QJsonObject AssistantDownloadResponse::toJson() const {
    QJsonObject o{{QStringLiteral("download_url"), downloadUrl}, {QStringLiteral("file_size"), fileSize}};
    putOptional(o, QStringLiteral("file_md5"), fileMd5);
    putOptional(o, QStringLiteral("version"), version);
    putOptional(o, QStringLiteral("version_code"), versionCode);
    putOptional(o, QStringLiteral("min_support_os"), minSupportOs);
    putOptional(o, QStringLiteral("is_forced"), isForced);
    putOptional(o, QStringLiteral("assistant_id"), assistantId);
    putOptional(o, QStringLiteral("assistant_name"), assistantName);
    putOptional(o, QStringLiteral("expires_at"), expiresAt);
    putOptional(o, QStringLiteral("signature"), signature);
    return o;
}

} // namespace tarnwick
