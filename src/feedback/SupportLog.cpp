#include "feedback/SupportLog.h"

#include "core/LogLineSanitizer.h"

#include <QFile>
#include <QStringList>

namespace tarnwick {

std::optional<QByteArray> SupportLog::read(const QString& path, qint64 maxBytes) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    if (size > maxBytes) {
        file.seek(size - maxBytes);
        file.readLine(); // the first line would start in its middle
    }
    QStringList lines;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Control characters other than tabs would make the file look binary to the server.
        for (QChar& c : line)
            if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
                c = QLatin1Char(' ');
        lines << LogLineSanitizer::sanitize(line);
    }
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n')).toUtf8() + '\n';
}

} // namespace tarnwick
