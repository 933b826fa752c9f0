/*
 * Gives catalogue tests a running development server and the client's own stack above it. The
 * constructor sets up local storage; start() writes a seed file of the wanted size, starts the
 * server and then builds the layers from the bottom up: HTTP client, API services, data sources,
 * repository and list holders. signIn() stores a token pair and loads both lists, after which the
 * request counters show what those loads cost. Later layers hold references to earlier members, so
 * declaration order is also the order of safe destruction.
 */
#pragma once

#include "accounts/UserApiService.h"
#include "catalogue/AssistantApiService.h"
#include "catalogue/MyScript.h"
#include "catalogue/ScriptList.h"
#include "catalogue/ScriptLocalDatasource.h"
#include "catalogue/ScriptRemoteDatasource.h"
#include "core/EventBus.h"
#include "devserver/DevServer.h"
#include "lifecycle/ScriptDownloader.h"
#include "lifecycle/ScriptRepositoryImpl.h"
#include "net/ApiClient.h"
#include "net/ApiConstants.h"
#include "net/TokenManager.h"
#include "platform/Preferences.h"
#include "platform/SecureDataService.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

namespace tarnwick::test {

// The reference server seeded with a catalogue of a chosen size, and the real repository and list
// holders of the store and the my-assistants page on top of it, wired as the client wires them.
class CatalogueSession {
public:
    // The shipped seed with its catalogue grown to `size` assistants (copies of the seeded ones).
    static QString writeSeed(const QString& folder, int size) {
        // Returns the path of the new file, or an empty string when either file cannot be opened.
        // A size below the seeded count removes nothing.
        QFile in(devserver::DevServerOptions::defaultSeedFile());
        if (!in.open(QIODevice::ReadOnly))
            return {};
        QJsonObject seed = QJsonDocument::fromJson(in.readAll()).object();
        QJsonArray assistants = seed.value(QStringLiteral("assistants")).toArray();
        const qsizetype seeded = assistants.size();
        // Copies the seeded entries in turn. With 3 seeded and a size of 5, i = 3 copies entry 0
        // and i = 4 copies entry 1.
        for (qsizetype i = seeded; i < size; ++i) {
            QJsonObject copy = assistants.at(i % seeded).toObject();
            // A fresh id keeps the copies distinct. The number is padded to at least four digits:
            // 12 gives "bulk-0012".
            copy.insert(QStringLiteral("id"), QStringLiteral("bulk-%1").arg(i, 4, 10, QLatin1Char('0')));
            copy.insert(QStringLiteral("name"), QStringLiteral("批量辅助 %1").arg(i));
            // Repeats after 997 entries, so a larger catalogue contains equal sort values: i = 998
            // gets 1.
            copy.insert(QStringLiteral("sort_order"), int(i % 997));
            assistants.append(copy);
        }
        seed.insert(QStringLiteral("assistants"), assistants);
        const QString path = folder + QStringLiteral("/seed.json");
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return {};
        out.write(QJsonDocument(seed).toJson(QJsonDocument::Compact));
        return path;
    }

    // Members are initialised in the order of their declaration, so dir exists before the
    // preferences path is built and storage before tokens refers to it.
    CatalogueSession()
        : preferences(dir.filePath(QStringLiteral("prefs.ini")))
        , tokens(storage)
        , local(preferences) {}
    // Requests and downloads still under way end while the state holders that asked exist.
    ~CatalogueSession() {
        // Both pointers are null if start() was not called or returned early.
        if (client)
            client->close();
        if (downloader)
            downloader->close();
    }

    // Must succeed before signIn() or the counters are used. On false, the members from client
    // downwards have not been built. The error text comes from the server's start, so a seed file
    // that could not be written leaves it untouched.
    bool start(int catalogueSize, QString* error) {
        devserver::DevServerOptions options;
        options.seedFile = writeSeed(dir.path(), catalogueSize);
        server = std::make_unique<devserver::DevServer>(options);
        if (options.seedFile.isEmpty() || !server->start(error))
            return false;
        // Known only once the server runs. The CA file lets the client accept the server's
        // certificate.
        settings.baseUrl = server->baseUrl().toString();
        settings.caFile = server->caFilePath();
        ApiTimings timings;
        // One limit of 20 seconds for all three phases leaves room for large catalogues on a slow
        // machine.
        timings.connectTimeoutMs = timings.sendTimeoutMs = timings.receiveTimeoutMs = 20000;
        client = std::make_unique<ApiClient>(bus, tokens, settings, timings);
        assistantApi = std::make_unique<AssistantApiService>(*client);
        userApi = std::make_unique<UserApiService>(*client);
        remote = std::make_unique<ScriptRemoteDatasource>(*assistantApi);
        downloader = std::make_unique<ScriptDownloader>(dir.filePath(QStringLiteral("scripts")), settings);
        repository = std::make_shared<ScriptRepositoryImpl>(*remote, local, *downloader, *userApi,
                                                            [](const QString&) { return qint64(0); });
        // The token is read through this session at each call, so the value set later by signIn()
        // is seen. The null pointer means there is no source of running states here.
        myScripts = std::make_unique<MyScript>(
            repository, [this] { return accessToken; }, nullptr);
        scriptList = std::make_unique<ScriptList>(
            repository, [] { return std::optional<QString>(QStringLiteral("u-demo2026")); }, [] {});
        return true;
    }

    // Signs the demo user in and loads both lists at once, as the client does right after sign-in.
    QCoro::Task<> signIn() {
        // Takes the tokens directly from the server instead of going through a sign-in request.
        const devserver::TokenPair pair =
            server->issueTokens(QString::fromLatin1(devserver::DevServer::demoUsername));
        // Finished before any load begins, so that the requests find the tokens in place.
        co_await tokens.saveTokens(pair.accessToken, std::nullopt, pair.refreshToken);
        accessToken = pair.accessToken;
        local.setCurrentUser(QString::fromLatin1(devserver::DevServer::demoUsername));
        // QCoro tasks start when they are called, so both loads are under way before the first
        // await. Awaiting each call directly would run them one after the other.
        auto store = scriptList->loadData();
        auto mine = myScripts->loadData();
        co_await store;
        co_await mine;
    }

    // Counts GET requests as the server saw them, which also covers repeats that the holders do
    // not report. Needs a server, so call it after start().
    int catalogueRequests() const {
        return server->requestCount(QStringLiteral("GET"), ApiConstants::kAssistants);
    }
    int userListRequests() const {
        return server->requestCount(QStringLiteral("GET"), ApiConstants::kUserAssistants);
    }

    // Declared first and therefore destroyed last, after everything that keeps files in it.
    QTemporaryDir dir;
    std::unique_ptr<devserver::DevServer> server;
    MemorySecureDataService storage;
    Preferences preferences;
    EventBus bus;
    TokenManager tokens;
    ScriptLocalDatasource local;
    ApiSettings settings;
    // Declared before myScripts, whose callback reads it.
    QString accessToken;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<AssistantApiService> assistantApi;
    std::unique_ptr<UserApiService> userApi;
    std::unique_ptr<ScriptRemoteDatasource> remote;
    std::unique_ptr<ScriptDownloader> downloader;
    // Shared because both list holders below keep the repository. It refers to the data sources,
    // the downloader and the user API above, so it must not outlive this session.
    std::shared_ptr<ScriptRepositoryImpl> repository;
    std::unique_ptr<MyScript> myScripts;
    std::unique_ptr<ScriptList> scriptList;
};

} // namespace tarnwick::test
