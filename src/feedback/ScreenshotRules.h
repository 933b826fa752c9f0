#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick {

// What may be attached to a feedback report, checked before anything is uploaded: at most three
// screenshots, PNG or JPG by name and by content, at most 5 MiB each.
class ScreenshotRules {
public:
    static constexpr int kMaxScreenshots = 3;
    static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;
    static inline const QString kLimitWarning = QStringLiteral("最多 3 张截图");

    // Nothing when the file may be attached; otherwise the warning to show (unsupported type, too large,
    // unreadable, not really an image).
    static std::optional<QString> refusal(const QString& path);
    // The part of that judgement the file name alone decides (PNG or JPG).
    static std::optional<QString> nameRefusal(const QString& fileName);
    // The same judgement on the bytes actually read for the upload (`bytes` holds at most
    // kMaxBytes + 1 of them, so a file that grew past the limit shows as too large).
    static std::optional<QString> contentRefusal(const QString& name, const QByteArray& bytes);
    // "512 B", "12.3 KB", "1.5 MB".
    static QString sizeLabel(qint64 bytes);

    struct Selection {
        QStringList accepted; // the new list of attached paths
        QStringList warnings; // one per refused file, in order, then the limit warning when reached
    };
    // Adds the chosen files, in order, to those already attached.
    static Selection add(const QStringList& attached, const QStringList& chosen);
};

} // namespace tarnwick
