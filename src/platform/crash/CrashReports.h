#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick {

class AppPaths;

// The crash reports the handler left in the data folder's "crashes/": listed oldest first, at most
// `kKept` kept, each removed together with the minidump beside it (Windows).
class CrashReports {
public:
    static constexpr int kKept = 5;
    static inline const QString kFolder = QStringLiteral("crashes");
    static inline const QString kCrashTestOption = QStringLiteral("--crash-test");

    explicit CrashReports(QString dir);

    static QString folderOf(const AppPaths& paths);
    // Installs the crash handler for the data folder the command line and environment name. Runs before
    // the toolkit exists, so it reads `argv` itself.
    static bool installHandler(int argc, char* argv[], const QString& version);

    const QString& dir() const { return m_dir; }
    // Finished reports, oldest first.
    QStringList reports() const;
    // Deletes the oldest reports beyond `kKept`, and report files left prepared by runs that ended
    // without a crash (killed) other than this process's own.
    void tidy(qint64 currentPid) const;
    // Deletes one report and its minidump. False when the report is still there.
    bool remove(const QString& report) const;
    // The fault the report names ("SIGSEGV", "EXCEPTION_ACCESS_VIOLATION"); empty when none is found.
    static QString faultName(const QByteArray& report);

private:
    QString m_dir;
};

} // namespace tarnwick
