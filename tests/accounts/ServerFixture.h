#pragma once

#include "core/EventBus.h"
#include "devserver/DevServer.h"
#include "net/ApiClient.h"
#include "net/TokenManager.h"
#include "platform/Preferences.h"
#include "platform/SecureDataService.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <memory>

namespace tarnwick::test {

// The in-process reference server and a real HTTP client that trusts its CA, over one token store and
// a preferences file in a temporary folder. Secure storage is in memory unless a test hands in another.
class ServerFixture {
public:
    explicit ServerFixture(SecureDataService* storage = nullptr, devserver::DevServerOptions options = {})
        : server(std::move(options))
        , m_ownStorage(storage ? nullptr : std::make_unique<MemorySecureDataService>())
        , storage(storage ? *storage : *m_ownStorage)
        , preferences(dir.filePath(QStringLiteral("prefs.ini")))
        , tokens(this->storage) {}

    // Starts the server and builds the client; false (with `error`) when the server cannot start.
    bool start(QString* error) {
        if (!server.start(error))
            return false;
        ApiSettings settings;
        settings.baseUrl = server.baseUrl().toString();
        settings.caFile = server.caFilePath();
        ApiTimings timings;
        timings.connectTimeoutMs = timings.sendTimeoutMs = timings.receiveTimeoutMs = 5000;
        timings.busyBackoffMs = 20;
        client = std::make_unique<ApiClient>(bus, tokens, settings, timings);
        return true;
    }

    // Ends the requests a test left on the wire; called while the services that sent them still exist.
    void closeClient() {
        if (client)
            client->close();
    }

    // A session for a seeded user, as if that user had signed in.
    QCoro::Task<> signIn(QString username = QString::fromLatin1(devserver::DevServer::demoUsername)) {
        const devserver::TokenPair pair = server.issueTokens(username);
        co_await tokens.saveTokens(pair.accessToken, std::nullopt, pair.refreshToken);
    }

    QTemporaryDir dir;
    devserver::DevServer server;

private:
    std::unique_ptr<MemorySecureDataService> m_ownStorage;

public:
    SecureDataService& storage;
    Preferences preferences;
    EventBus bus;
    TokenManager tokens;
    std::unique_ptr<ApiClient> client;
};

} // namespace tarnwick::test
