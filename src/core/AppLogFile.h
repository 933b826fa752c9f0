#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace tarnwick {

class RotatingLogFile;

// The client's support log: once attached, every message of the process (AppLogger's lines and Qt's
// own) passes through LogLineSanitizer and is appended to a rotating file in the data folder, and the
// same sanitised text goes on to the debug output. Nothing is written to a file until one is attached.
class AppLogFile {
public:
    // Attaches `folder` as the log folder and starts capturing messages.
    static void attach(const QString& folder, qint64 maxBytes = 1024 * 1024, int maxFiles = 5);
    // Stops capturing and closes the file.
    static void detach();
    static bool isAttached();
    // The log folder, empty when none is attached.
    static QString folder();
    // The file being written (the most recent one); empty when none is attached.
    static QString currentFile();
    // Every log file, newest first.
    static QStringList files();
    // Appends one line as it stands (already sanitised). Used by the message handler.
    static void writeLine(const QString& line);
};

} // namespace tarnwick
