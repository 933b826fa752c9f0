// A stand-in client for the sudden-death test: it updates one assistant's package through the real
// repository and downloader against the reference server, and can stop dead at a named step of the
// replacement so that the test can kill it there.
//
// Usage: package_replacer <config.json>
//   {"base_url", "ca_file", "access_token", "refresh_token", "preferences", "scripts_dir", "username",
//    "assistant_id", "stop_at"}
// stop_at: "" (run to the end), "downloading" (a third of the body is in the temporary file),
// "temp-written" (before the old package becomes ".bak"), "backed-up" (after that), "renamed" (the new
// package is in place, the ".bak" not yet removed), "backup-removed".
// At the step it prints "STOPPED <step>" and waits to be killed; at the end it prints "DONE <ok|failed>".

#include "accounts/UserApiService.h"
#include "catalogue/AssistantApiService.h"
#include "catalogue/ScriptLocalDatasource.h"
#include "catalogue/ScriptRemoteDatasource.h"
#include "core/EventBus.h"
#include "lifecycle/ScriptDownloader.h"
#include "lifecycle/ScriptRepositoryImpl.h"
#include "net/ApiClient.h"
#include "net/TokenManager.h"
#include "platform/Preferences.h"
#include "platform/SecureDataService.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <unistd.h>

using namespace tarnwick;

namespace {

QString g_stopAt;

void reached(const QString& step) {
    if (step != g_stopAt)
        return;
    std::printf("STOPPED %s\n", qPrintable(step));
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// The real file operations, with the named stops around the replacement's steps.
class SteppedFileOperations : public FileOperations {
public:
    std::optional<QString> rename(const QString& from, const QString& to) override {
        const bool backup = to.endsWith(QLatin1String(".bak"));
        if (backup)
            reached(QStringLiteral("temp-written"));
        auto result = FileOperations::rename(from, to);
        if (!result && backup)
            reached(QStringLiteral("backed-up"));
        if (!result && from.endsWith(QLatin1String(".tmp")))
            reached(QStringLiteral("renamed"));
        return result;
    }
    std::optional<QString> remove(const QString& path) override {
        auto result = FileOperations::remove(path);
        if (!result && path.endsWith(QLatin1String(".bak")))
            reached(QStringLiteral("backup-removed"));
        return result;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QFile configFile(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    if (!configFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "usage: package_replacer <config.json>\n");
        return 2;
    }
    const QJsonObject config = QJsonDocument::fromJson(configFile.readAll()).object();
    g_stopAt = config.value("stop_at").toString();

    MemorySecureDataService storage;
    TokenManager tokens(storage);
    QCoro::waitFor(tokens.saveTokens(config.value("access_token").toString(), std::nullopt,
                                     config.value("refresh_token").toString()));
    EventBus bus;
    ApiSettings settings;
    settings.baseUrl = config.value("base_url").toString();
    settings.caFile = config.value("ca_file").toString();
    ApiClient client(bus, tokens, settings);
    AssistantApiService assistantApi(client);
    UserApiService userApi(client);
    ScriptRemoteDatasource remote(assistantApi);
    Preferences preferences(config.value("preferences").toString());
    ScriptLocalDatasource local(preferences);
    local.setCurrentUser(config.value("username").toString());
    ScriptDownloader downloader(config.value("scripts_dir").toString(), settings, DownloaderTimings{},
                                std::make_shared<SteppedFileOperations>());
    ScriptRepositoryTimings repoTimings;
    repoTimings.retryWaitsMs = {10, 10, 10};
    ScriptRepositoryImpl repository(
        remote, local, downloader, userApi, [](const QString&) { return 0; }, repoTimings);

    const auto result = QCoro::waitFor(repository.checkAndUpdateVersion(
        config.value("assistant_id").toString(), {}, {}, [](qint64 received, qint64 total) {
            if (total > 0 && received * 3 >= total && received < total)
                reached(QStringLiteral("downloading"));
        }));
    preferences.sync();
    std::printf("DONE %s\n", result.isSuccess() ? "ok" : qPrintable(result.failure()->message()));
    std::fflush(stdout);
    return result.isSuccess() ? 0 : 1;
}
