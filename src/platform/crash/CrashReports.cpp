/*
 * Lists, orders, prunes and deletes finished crash reports in one folder, and installs the
 * platform handler that writes them. Handler and reader share nothing but file names: the prefixes
 * and suffixes from CrashHandler tell finished reports from prepared ones. tidy() drops stale
 * prepared files, then removes the front of the oldest-first list from reports().
 */
#include "platform/crash/CrashReports.h"

#include "platform/AppPaths.h"
#include "platform/crash/CrashHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace tarnwick {

namespace {
const QString kReportPrefix = QString::fromLatin1(CrashHandler::kReportPrefix);
const QString kReportSuffix = QString::fromLatin1(CrashHandler::kReportSuffix);
const QString kPendingPrefix = QString::fromLatin1(CrashHandler::kPendingPrefix);

// "crash-<seconds>-<pid>.txt": the crash time orders the reports.
qint64 crashTime(const QString& name) {
    // "crash-900-41.txt" loses its prefix and is cut at the first dash, giving 900; text that is
    // no number gives 0 and sorts first.
    return name.mid(kReportPrefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong();
}
} // namespace

CrashReports::CrashReports(QString dir)
    : m_dir(std::move(dir)) {}

QString CrashReports::folderOf(const AppPaths& paths) {
    return QDir(paths.dataDir()).filePath(kFolder);
}

bool CrashReports::installHandler(int argc, char* argv[], const QString& version) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString folder = folderOf(AppPaths::resolve(arguments));
#ifdef Q_OS_WIN
    const QByteArray nativeFolder = QDir::toNativeSeparators(folder).toUtf8();
#else
    const QByteArray nativeFolder = QFile::encodeName(folder);
#endif
    return CrashHandler::install(nativeFolder.constData(), version.toUtf8().constData());
}

QStringList CrashReports::reports() const {
    // Hidden files are included because the Windows handler marks its file hidden and renaming
    // keeps that; pending names start with a dot and do not match.
    QStringList names =
        QDir(m_dir).entryList({kReportPrefix + QLatin1Char('*') + kReportSuffix}, QDir::Files | QDir::Hidden);
    // Compared as numbers, since as text 1000 would come before 999; equal times fall back to the
    // name.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const qint64 ta = crashTime(a), tb = crashTime(b);
        return ta != tb ? ta < tb : a < b;
    });
    QStringList paths;
    for (const QString& name : std::as_const(names))
        paths << QDir(m_dir).filePath(name);
    return paths;
}

void CrashReports::tidy(qint64 currentPid) const {
    const QString own = kPendingPrefix + QString::number(currentPid) + kReportSuffix;
    const QDir dir(m_dir);
    for (const QString& name : dir.entryList({kPendingPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
        if (name != own)
            QFile::remove(dir.filePath(name));
    const QStringList all = reports();
    // With seven reports, indexes 0 and 1 go; with five or fewer, none.
    for (qsizetype i = 0; i + kKept < all.size(); ++i)
        remove(all[i]);
}

bool CrashReports::remove(const QString& report) const {
    QString dump = report;
    dump.chop(kReportSuffix.size());
    dump += QString::fromLatin1(CrashHandler::kDumpSuffix);
    QFile::remove(dump);
    return QFile::remove(report) || !QFileInfo::exists(report);
}

QString CrashReports::faultName(const QByteArray& report) {
    // For "signal: 11 SIGSEGV" the number is skipped and the name captured.
    static const QRegularExpression line(QStringLiteral("^(?:signal|exception): \\S+ ([A-Z_]+)\\s*$"),
                                         QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(report)).captured(1);
}

} // namespace tarnwick
