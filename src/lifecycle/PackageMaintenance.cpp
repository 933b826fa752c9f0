/*
 * Runs three repairs of stored packages: pending deletions, orphaned backups and stale temporary
 * files. Each has a synchronous body that reads its paths from the datasource, hands the file work
 * to the downloader, and logs a std::exception instead of passing it on, so a failing repair does
 * not stop the next. A matching wrapper queues that body on the event loop. The class holds no
 * state; both collaborators are passed in on each call.
 */
#include "lifecycle/PackageMaintenance.h"

#include "catalogue/ScriptLocalDatasource.h"
#include "core/AppLogger.h"
#include "lifecycle/ScriptDownloader.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace tarnwick {

// A record goes only after its file is gone. A file that is already missing counts as deleted,
// because ScriptDownloader::remove reports no error for it, so its record is dropped too. One
// failed deletion skips to the next record, whereas an exception ends the loop and leaves the
// remaining records for a later run.
void PackageMaintenance::runPendingDeleteCleanup(ScriptLocalDatasource& local, ScriptDownloader& downloader) {
    try {
        for (const auto& [key, path] : local.getPendingDeleteRecords()) {
            if (const auto err = downloader.remove(path)) {
                AppLogger::debug(QStringLiteral("启动清理: 删除失败 %1，保留记录").arg(path));
                continue;
            }
            local.removePendingDeleteRecord(key);
        }
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("启动清理待删除文件异常"), QString::fromUtf8(e.what()));
    }
}

void PackageMaintenance::runOrphanBackupRecovery(ScriptLocalDatasource& local, ScriptDownloader& downloader) {
    try {
        QStringList paths;
        for (const auto& entry : local.getScriptPathsMap())
            paths.append(entry.second);
        if (!paths.isEmpty())
            downloader.recoverOrphanBackups(paths);
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("启动恢复 .bak 备份异常"), QString::fromUtf8(e.what()));
    }
}

void PackageMaintenance::runStaleTempCleanup(ScriptLocalDatasource& local, ScriptDownloader& downloader) {
    try {
        // The user's folder holds first installs that never got a record; recorded packages may live
        // elsewhere (a folder made for an earlier name).
        QStringList folders{downloader.userFolder(local.currentUsername())};
        // Many packages can share one folder, so the list may hold duplicates;
        // removeStaleTempFiles skips the repeats.
        for (const auto& entry : local.getScriptPathsMap())
            folders.append(QFileInfo(entry.second).absolutePath());
        downloader.removeStaleTempFiles(folders);
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("启动清理临时文件异常"), QString::fromUtf8(e.what()));
    }
}

void PackageMaintenance::runRepairs(ScriptLocalDatasource& local, ScriptDownloader& downloader) {
    runPendingDeleteCleanup(local, downloader);
    runOrphanBackupRecovery(local, downloader);
    runStaleTempCleanup(local, downloader);
}

void PackageMaintenance::cleanupPendingDeleteFiles(ScriptLocalDatasource& local,
                                                   ScriptDownloader& downloader) {
    QPointer<ScriptDownloader> guard(&downloader);
    // The downloader is the timer's context, so the task runs on its thread and is dropped if it
    // is destroyed first. The datasource is captured by reference and must outlive the queued
    // task.
    QTimer::singleShot(0, &downloader, [guard, &local] {
        if (guard)
            runPendingDeleteCleanup(local, *guard);
    });
}

void PackageMaintenance::recoverOrphanBackups(ScriptLocalDatasource& local, ScriptDownloader& downloader) {
    QPointer<ScriptDownloader> guard(&downloader);
    QTimer::singleShot(0, &downloader, [guard, &local] {
        if (guard)
            runOrphanBackupRecovery(local, *guard);
    });
}

void PackageMaintenance::removeStaleTempFiles(ScriptLocalDatasource& local, ScriptDownloader& downloader) {
    QPointer<ScriptDownloader> guard(&downloader);
    QTimer::singleShot(0, &downloader, [guard, &local] {
        if (guard)
            runStaleTempCleanup(local, *guard);
    });
}

// Returns before any repair has run; callers that need the results at once use runRepairs.
void PackageMaintenance::scheduleRepairs(ScriptLocalDatasource& local, ScriptDownloader& downloader) {
    cleanupPendingDeleteFiles(local, downloader);
    recoverOrphanBackups(local, downloader);
    removeStaleTempFiles(local, downloader);
}

} // namespace tarnwick
