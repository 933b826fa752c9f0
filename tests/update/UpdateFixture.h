/*
 * Builds the client's update code for a test and points it at a DevServer, with an installer that
 * only notes its calls and an exit callback that only counts. UpdateFixture::start() starts the
 * server first, because the stack reads its base URL and certificate path while it is being built.
 * Tests then reach the parts through raw pointers, which stay null until start() has succeeded.
 */
#pragma once

#include "devserver/DevServer.h"
#include "platform/Preferences.h"
#include "update/AppUpdater.h"
#include "update/UpdateCheckService.h"
#include "update/UpdateHttpClient.h"
#include "update/UpdateNotifier.h"

#include <QTemporaryDir>
#include <memory>

namespace tarnwick::test {

// Records the installers it is asked to start instead of starting them.
class RecordingInstaller : public InstallerBackend {
public:
    struct Start {
        QString path;
        QStringList arguments;
    };
    QList<Start> starts;
    std::optional<QString> failWith;

    // Notes the call before looking at failWith, so a refused start counts too: one refusal and
    // one retry leave two entries in starts.
    Result<void> start(const QString& path, const QStringList& arguments) override {
        starts.append({path, arguments});
        if (failWith)
            return StartupFailure(*failWith);
        return {};
    }
};

// The update stack against a reference server, downloading into its own temporary folder.
class UpdateStack {
public:
    UpdateStack(devserver::DevServer& server, Preferences* preferences, int buildNumber = 1,
                QStringList publisherKeyFiles = {}, UpdatePolicy policy = {},
                QList<int> retryWaitsMs = {20, 20, 20, 20})
        : server(server) {
        ApiSettings settings;
        settings.baseUrl = server.baseUrl().toString();
        settings.caFile = server.caFilePath();
        settings.publisherKeyFiles = std::move(publisherKeyFiles);
        UpdateTimings timings;
        timings.exitDelayMs = 10;
        timings.downloadRetryWaitsMs = std::move(retryWaitsMs);
        http = std::make_unique<UpdateHttpClient>(settings, timings, policy);
        checker = std::make_unique<UpdateCheckService>(*http);
        installer = std::make_shared<RecordingInstaller>();
        // The callback captures this, so the stack must stay at one address; UpdateFixture keeps
        // it behind a unique_ptr.
        updater = std::make_unique<AppUpdater>(
            *http, installer, [this] { ++exits; }, dir.filePath(QStringLiteral("tmp")));
        notifier = std::make_unique<UpdateNotifier>(
            *checker, *updater, preferences,
            UpdateClientInfo{UpdateClientInfo::defaultPlatform(), QStringLiteral("1.0.0"), buildNumber});
    }

    devserver::DevServer& server;
    QTemporaryDir dir;
    // From here on each part uses ones declared above it. Destruction runs in reverse, so the
    // notifier goes before the checker and updater it refers to, and http goes after them.
    std::unique_ptr<UpdateHttpClient> http;
    std::unique_ptr<UpdateCheckService> checker;
    std::shared_ptr<RecordingInstaller> installer;
    std::unique_ptr<AppUpdater> updater;
    std::unique_ptr<UpdateNotifier> notifier;
    int exits = 0;
};

// The in-process reference server with the update stack on top.
class UpdateFixture {
public:
    explicit UpdateFixture(devserver::DevServerOptions options = {})
        : preferences(dir.filePath(QStringLiteral("prefs.ini")))
        , server(std::move(options)) {}

    bool start(QString* error, int buildNumber = 1) {
        if (!server.start(error))
            return false;
        stack = std::make_unique<UpdateStack>(
            server, &preferences, buildNumber,
            trustServerKey ? QStringList{server.publisherKeyFile()} : QStringList(), policy, retryWaitsMs);
        http = stack->http.get();
        installer = stack->installer.get();
        updater = stack->updater.get();
        notifier = stack->notifier.get();
        return true;
    }
    // Dereferences stack, so call it only after start() returned true.
    int exits() const { return stack->exits; }

    // Must stay above preferences, whose path is taken from it in the constructor.
    QTemporaryDir dir;
    Preferences preferences;
    devserver::DevServer server;
    // Declared after server and preferences so that it is destroyed before them; it refers to
    // both.
    std::unique_ptr<UpdateStack> stack;
    // Set before start(): installers must carry the reference server's signature; the update policy.
    bool trustServerKey = false;
    UpdatePolicy policy;
    // Pauses before an installer download whose link broke starts again.
    QList<int> retryWaitsMs{20, 20, 20, 20};
    UpdateHttpClient* http = nullptr;
    RecordingInstaller* installer = nullptr;
    AppUpdater* updater = nullptr;
    UpdateNotifier* notifier = nullptr;
};

} // namespace tarnwick::test
