/*
 * Judges screenshots by name, size and leading bytes, and answers with the warning text to show,
 * or nothing when the file passes. Files on disk run through the name check first and the content
 * check last, so a file is opened only once the cheaper checks have passed. Bytes already in
 * memory get the size and signature checks alone. Adding to a selection applies the disk checks to
 * each newly chosen path and leaves the attached ones unjudged.
 */
#include "feedback/ScreenshotRules.h"

#include <QFile>
#include <QFileInfo>

namespace tarnwick {

namespace {

bool hasImageSignature(const QByteArray& head) {
    return head.startsWith("\x89PNG\r\n\x1a\n") || head.startsWith("\xFF\xD8\xFF");
}

bool looksLikeImage(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Eight bytes cover the longer signature, PNG's; JPEG needs three. A shorter or empty file
    // simply fails to match.
    return hasImageSignature(file.read(8));
}

QString tooLarge(const QString& name, qint64 bytes) {
    return QStringLiteral("图片 %1 超过 5MB 限制（%2 MB）")
        .arg(name)
        .arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

QString notAnImage(const QString& name) {
    return QStringLiteral("图片 %1 不是有效的 PNG / JPG 文件").arg(name);
}

} // namespace

std::optional<QString> ScreenshotRules::nameRefusal(const QString& fileName) {
    // Only the part after the last dot counts, in any case: "shot.v2.PNG" passes, "png" without a
    // dot is refused with an empty extension.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1);
    const QString lower = extension.toLower();
    if (lower != QLatin1String("png") && lower != QLatin1String("jpg") && lower != QLatin1String("jpeg"))
        return QStringLiteral("不支持的图片格式 %1，仅支持 PNG / JPG").arg(extension);
    return std::nullopt;
}

std::optional<QString> ScreenshotRules::refusal(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (std::optional<QString> why = nameRefusal(name))
        return why;
    if (!info.isFile())
        return QStringLiteral("图片 %1 无法读取").arg(name);
    // The limit itself is allowed: 5,242,880 bytes pass, one more is refused.
    if (info.size() > kMaxBytes)
        return tooLarge(name, info.size());
    // A renamed file of another kind would only be refused by the server after the upload.
    if (!looksLikeImage(path))
        return notAnImage(name);
    return std::nullopt;
}

std::optional<QString> ScreenshotRules::contentRefusal(const QString& name, const QByteArray& bytes) {
    // This message gives no size, because the bytes may stop just past the limit and so not show
    // how large the file really is.
    if (bytes.size() > kMaxBytes)
        return QStringLiteral("图片 %1 超过 5MB 限制").arg(name);
    if (!hasImageSignature(bytes))
        return notAnImage(name);
    return std::nullopt;
}

QString ScreenshotRules::sizeLabel(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    // Exactly 1 MiB still reads "1024.0 KB"; 1,572,864 bytes read "1.5 MB".
    if (bytes <= 1024 * 1024)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

ScreenshotRules::Selection ScreenshotRules::add(const QStringList& attached, const QStringList& chosen) {
    Selection selection{attached, {}};
    for (const QString& path : chosen) {
        // Tested before the duplicate check and left with a break, so the limit warning appears
        // once however many paths remain. With two attached and three good new ones chosen, the
        // first is accepted, the second raises the warning and the third is not looked at. Refused
        // files take no place.
        if (selection.accepted.size() >= kMaxScreenshots) {
            selection.warnings << kLimitWarning;
            break;
        }
        if (path.isEmpty() || selection.accepted.contains(path))
            continue;
        if (const auto why = refusal(path)) {
            selection.warnings << *why;
            continue;
        }
        selection.accepted << path;
    }
    return selection;
}

} // namespace tarnwick
