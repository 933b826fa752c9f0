#pragma once

namespace tarnwick {

class ScriptLocalDatasource;
class ScriptDownloader;

// The repairs of the package folder. Each schedules one task on the event loop and returns at once.
// They run at start-up and again right after sign-in, when the user's own records become visible.
class PackageMaintenance {
public:
    // Deletes the files of pending-delete records; a record whose file cannot be deleted is kept.
    static void cleanupPendingDeleteFiles(ScriptLocalDatasource& local, ScriptDownloader& downloader);
    // Restores ".bak" packages that a crash in the middle of a replacement left behind.
    static void recoverOrphanBackups(ScriptLocalDatasource& local, ScriptDownloader& downloader);
    // Deletes partial downloads ("*.tmp") that a killed client left in the user's package folder.
    static void removeStaleTempFiles(ScriptLocalDatasource& local, ScriptDownloader& downloader);
    // All of them, in this order.
    static void scheduleRepairs(ScriptLocalDatasource& local, ScriptDownloader& downloader);

    // The task bodies, run synchronously.
    static void runPendingDeleteCleanup(ScriptLocalDatasource& local, ScriptDownloader& downloader);
    static void runOrphanBackupRecovery(ScriptLocalDatasource& local, ScriptDownloader& downloader);
    static void runStaleTempCleanup(ScriptLocalDatasource& local, ScriptDownloader& downloader);
    // Every repair, as the client runs them at start-up.
    static void runRepairs(ScriptLocalDatasource& local, ScriptDownloader& downloader);
};

} // namespace tarnwick
