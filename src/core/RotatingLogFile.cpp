#include "core/RotatingLogFile.h"

#include "core/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>

namespace tarnwick {

RotatingLogFile::RotatingLogFile(QString folder, qint64 maxBytes, int maxFiles)
    : m_folder(std::move(folder))
    , m_maxBytes(qMax<qint64>(maxBytes, 256))
    , m_maxFiles(qMax(maxFiles, 1)) {}

QString RotatingLogFile::fileAt(int index) const {
    return QDir(m_folder).filePath(index == 0 ? kBaseName + QStringLiteral(".log")
                                              : QStringLiteral("%1.%2.log").arg(kBaseName).arg(index));
}

QString RotatingLogFile::currentFile() const {
    return fileAt(0);
}

QStringList RotatingLogFile::files() const {
    QStringList out;
    for (int i = 0; i < m_maxFiles; ++i)
        if (QFileInfo::exists(fileAt(i)))
            out << fileAt(i);
    return out;
}

bool RotatingLogFile::ensureOpen() {
    if (m_file.isOpen())
        return true;
    // The log tells what the user did and saw: only its owner may read it.
    if (!PrivateFiles::ensureFolder(m_folder))
        return false;
    m_file.setFileName(currentFile());
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, PrivateFiles::kFile))
        return false;
    // A file an older version created keeps its old permissions until told otherwise.
    m_file.setPermissions(PrivateFiles::kFile);
    return true;
}

void RotatingLogFile::rotate() {
    m_file.close();
    QFile::remove(fileAt(m_maxFiles - 1));
    for (int i = m_maxFiles - 2; i >= 0; --i)
        if (QFileInfo::exists(fileAt(i)))
            QFile::rename(fileAt(i), fileAt(i + 1));
}

void RotatingLogFile::write(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    if (!ensureOpen())
        return;
    if (m_file.size() > 0 && m_file.size() + bytes.size() > m_maxBytes) {
        rotate();
        if (!ensureOpen())
            return;
    }
    m_file.write(bytes.left(m_maxBytes));
    m_file.flush();
}

} // namespace tarnwick
