/*
 * Builds the client's service stack for tests against a reference server in the same process, and
 * offers an analytics sink whose events can be inspected. A test constructs the fixture, adjusts
 * the public options if needed and calls start, which wires the services to the running server;
 * signIn then stores tokens and names the current user. The recorded events are static, so they
 * outlast a single recorder until install clears them.
 */
#pragma once

#include "accounts/UserApiService.h"
#include "analytics/AnalyticsService.h"
#include "catalogue/AssistantApiService.h"
#include "catalogue/ScriptLocalDatasource.h"
#include "catalogue/ScriptRemoteDatasource.h"
#include "core/EventBus.h"
#include "devserver/DevServer.h"
#include "lifecycle/ScriptDownloader.h"
#include "lifecycle/ScriptRepositoryImpl.h"
#include "net/ApiClient.h"
#include "net/TokenManager.h"
#include "platform/Preferences.h"
#include "platform/SecureDataService.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <memory>

namespace tarnwick::test {

// Keeps every reported analytics event, in order.
class RecordingAnalytics : public AnalyticsService {
public:
    struct Event {
        QString name;
        QVariantMap parameters;
    };
    // setInstance takes ownership of the recorder, so tests reach the events through the class and
    // need no pointer to the object.
    static inline QList<Event> events;

    QCoro::Task<> ensureInitialized() override { co_return; }
    void enqueueRawEvent(const AnalyticsEvent&) override {}

    static void install() {
        events.clear();
        AnalyticsService::setInstance(std::make_unique<RecordingAnalytics>());
    }
    // Returns copies in the order recorded, and an empty list when no event has that name.
    static QList<Event> named(const QString& name) {
        QList<Event> out;
        for (const Event& e : events) {
            if (e.name == name)
                out.append(e);
        }
        return out;
    }

protected:
    void record(const QString& eventName, const QVariantMap& parameters) override {
        events.append({eventName, parameters});
    }
    void retire(AnalyticsService&) override {}
};

// The in-process reference server and the real catalogue and package stack on top of it, signed in as
// the demo user, with packages under a temporary folder and shrunken retry waits.
class LifecycleFixture {
public:
    explicit LifecycleFixture(devserver::DevServerOptions options = {})
        : server(std::move(options))
        , preferences(dir.filePath(QStringLiteral("prefs.ini")))
        , tokens(storage)
        , local(preferences) {}
    // Requests and downloads still under way end while the services that asked exist.
    ~LifecycleFixture() {
        // Both pointers are still null when start failed or was not called.
        if (client)
            client->close();
        if (downloader)
            downloader->close();
    }

    bool start(QString* error) {
        // The address and file paths below are read after the server has started. On false the
        // service pointers stay null and must not be used.
        if (!server.start(error))
            return false;
        settings.baseUrl = server.baseUrl().toString();
        settings.caFile = server.caFilePath();
        // The flag is read here and nowhere else, so a test has to set it before start.
        if (trustServerKey)
            settings.publisherKeyFiles = {server.publisherKeyFile()};
        ApiTimings timings;
        timings.connectTimeoutMs = timings.sendTimeoutMs = timings.receiveTimeoutMs = 10000;
        client = std::make_unique<ApiClient>(bus, tokens, settings, timings);
        assistantApi = std::make_unique<AssistantApiService>(*client);
        userApi = std::make_unique<UserApiService>(*client);
        remote = std::make_unique<ScriptRemoteDatasource>(*assistantApi);
        downloader = std::make_unique<ScriptDownloader>(dir.filePath(QStringLiteral("scripts")), settings,
                                                        downloaderTimings);
        ScriptRepositoryTimings repoTimings;
        repoTimings.retryWaitsMs = {10, 20, 40};
        // The lambda reads listVersionCode at each call, so a test can change it after start. It
        // captures this, so a shared copy of the repository must not be used once the fixture is
        // gone.
        repository = std::make_shared<ScriptRepositoryImpl>(
            *remote, local, *downloader, *userApi, [this](const QString&) { return listVersionCode; },
            repoTimings);
        return true;
    }

    // The name is taken by value so that it lives in the coroutine across the co_await. The
    // current user is set after the tokens are saved, so the caller has to wait for the task
    // before relying on either.
    QCoro::Task<> signIn(QString username = QString::fromLatin1(devserver::DevServer::demoUsername)) {
        const devserver::TokenPair pair = server.issueTokens(username);
        co_await tokens.saveTokens(pair.accessToken, std::nullopt, pair.refreshToken);
        local.setCurrentUser(username);
    }

    // Declaration order matters. Preferences needs dir, tokens needs storage and local needs
    // preferences at construction; destruction runs in reverse, so the services go before the
    // objects they were built on.
    QTemporaryDir dir;
    devserver::DevServer server;
    MemorySecureDataService storage;
    Preferences preferences;
    EventBus bus;
    TokenManager tokens;
    ScriptLocalDatasource local;
    ApiSettings settings;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<AssistantApiService> assistantApi;
    std::unique_ptr<UserApiService> userApi;
    std::unique_ptr<ScriptRemoteDatasource> remote;
    std::unique_ptr<ScriptDownloader> downloader;
    std::shared_ptr<ScriptRepositoryImpl> repository;
    qint64 listVersionCode = 0;
    // The downloader requires packages signed with the reference server's key.
    bool trustServerKey = false;
    // Handed to the downloader in start, so changes belong before that call.
    DownloaderTimings downloaderTimings{.resumeWaitMs = 10};
};

} // namespace tarnwick::test
