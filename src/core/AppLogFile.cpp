/*
 * Taps Qt's message stream: the installed handler sanitises a message, appends it as one line to
 * the attached file, then passes the sanitised text to the handler that was active before. The
 * file, its mutex and the earlier handler live in function-local statics shared by the static
 * methods. Without an attached file, lines are dropped and the queries return empty values.
 */
#include "core/AppLogFile.h"

#include "core/LogLineSanitizer.h"
#include "core/RotatingLogFile.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <cstdio>

namespace tarnwick {

namespace {

// Messages may come from Qt's own worker threads, so the file is guarded.
QMutex& fileMutex() {
    static QMutex mutex;
    return mutex;
}

// Null until attach() and again after detach(); callers hold fileMutex() while they use it.
std::unique_ptr<RotatingLogFile>& attachedFile() {
    static std::unique_ptr<RotatingLogFile> file;
    return file;
}

QtMessageHandler& previousHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

char levelLetter(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return 'D';
    case QtInfoMsg:
        return 'I';
    case QtWarningMsg:
        return 'W';
    case QtCriticalMsg:
        return 'E';
    case QtFatalMsg:
        return 'F';
    }
    return '?';
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // A message raised while writing (a file warning) must not come back here.
    static thread_local bool inside = false;
    // Done ahead of the re-entry check because the forwarded text below needs it as well.
    const QString clean = LogLineSanitizer::sanitize(message);
    // The flag is per thread, so other threads still get their lines written meanwhile. A nested
    // message skips the file, where it would block on the non-recursive mutex, but is still
    // forwarded.
    if (!inside) {
        inside = true;
        const QString category = QString::fromLatin1(context.category ? context.category : "");
        // Only foreign categories are named: "qt.network" gives the prefix "[qt.network] ", while
        // the client's own lines carry none.
        const QString prefix = category.isEmpty() || category == QLatin1String("default") ||
                                       category == QLatin1String("tarnwick")
                                   ? QString()
                                   : QLatin1Char('[') + category + QStringLiteral("] ");
        AppLogFile::writeLine(QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') +
                              QLatin1Char(levelLetter(type)) + QLatin1Char(' ') + prefix + clean);
        inside = false;
    }
    if (QtMessageHandler previous = previousHandler())
        previous(type, context, clean);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, clean)));
}

} // namespace

void AppLogFile::attach(const QString& folder, qint64 maxBytes, int maxFiles) {
    {
        QMutexLocker lock(&fileMutex());
        // The file is in place before the handler is installed, so the first captured message
        // already has somewhere to go.
        attachedFile() = std::make_unique<RotatingLogFile>(folder, maxBytes, maxFiles);
    }
    QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    // On a second attach the active handler is handleMessage itself; storing it would make the
    // handler call itself without end.
    if (previous != handleMessage)
        previousHandler() = previous;
}

void AppLogFile::detach() {
    // The handler is taken out before the file is closed. A null pointer here brings back Qt's
    // default handler.
    qInstallMessageHandler(previousHandler());
    previousHandler() = nullptr;
    QMutexLocker lock(&fileMutex());
    attachedFile().reset();
}

bool AppLogFile::isAttached() {
    QMutexLocker lock(&fileMutex());
    return attachedFile() != nullptr;
}

QString AppLogFile::folder() {
    QMutexLocker lock(&fileMutex());
    return attachedFile() ? attachedFile()->folder() : QString();
}

QString AppLogFile::currentFile() {
    QMutexLocker lock(&fileMutex());
    return attachedFile() ? attachedFile()->currentFile() : QString();
}

QStringList AppLogFile::files() {
    QMutexLocker lock(&fileMutex());
    return attachedFile() ? attachedFile()->files() : QStringList();
}

void AppLogFile::writeLine(const QString& line) {
    QMutexLocker lock(&fileMutex());
    if (attachedFile())
        attachedFile()->write(line);
}

} // namespace tarnwick
