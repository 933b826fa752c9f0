#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace tarnwick {

// A log file in a folder of its own that never grows past a bound: "tarnwick.log" is written until it
// would exceed `maxBytes`, then it becomes "tarnwick.1.log" (the older ones move up by one) and a new
// one starts; beyond `maxFiles` files the oldest is dropped.
class RotatingLogFile {
public:
    static inline const QString kBaseName = QStringLiteral("tarnwick");

    RotatingLogFile(QString folder, qint64 maxBytes, int maxFiles);

    // Appends one line (a line break is added). Failures to write are ignored: logging never stops work.
    void write(const QString& line);

    const QString& folder() const { return m_folder; }
    // The file being written.
    QString currentFile() const;
    // Every log file, newest first.
    QStringList files() const;

private:
    QString fileAt(int index) const;
    void rotate();
    bool ensureOpen();

    QString m_folder;
    qint64 m_maxBytes;
    int m_maxFiles;
    QFile m_file;
};

} // namespace tarnwick
