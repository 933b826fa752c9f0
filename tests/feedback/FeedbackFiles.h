#pragma once

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

namespace tarnwick::test {

// A real picture file of the given format ("PNG", "JPG") and colour; returns its path.
inline QString writeImage(const QDir& dir, const QString& name, const char* format = "PNG",
                          QColor color = QColor(0xFF, 0x8F, 0x00), QSize size = QSize(64, 40)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    const QString path = dir.filePath(name);
    image.save(path, format);
    return path;
}

// A file of `bytes` bytes with the given leading bytes; returns its path.
inline QString writeBytes(const QDir& dir, const QString& name, qint64 bytes, const QByteArray& head = {}) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(head);
    file.resize(qMax<qint64>(bytes, head.size()));
    return path;
}

} // namespace tarnwick::test
