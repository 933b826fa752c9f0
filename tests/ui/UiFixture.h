#pragma once

#include "accounts/Auth.h"
#include "accounts/AuthApiService.h"
#include "accounts/AuthRepositoryImpl.h"
#include "accounts/CaptchaApiService.h"
#include "accounts/MembershipApiService.h"
#include "accounts/SdkTokenStore.h"
#include "accounts/ServerFixture.h"
#include "accounts/UserApiService.h"
#include "config/ClientApiService.h"
#include "config/SystemConfig.h"
#include "core/Clock.h"
#include "platform/DeviceUtils.h"
#include "ui/MyApp.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTest>
#include <memory>

namespace tarnwick::test {

// A copy of the reference server's seed in `dir` where the seeded user `username` has `phone` bound;
// empty when it cannot be written.
inline QString seedWithPhone(const QString& dir, const QString& username, const QString& phone) {
    QFile in(devserver::DevServerOptions::defaultSeedFile());
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QJsonObject seed = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray users = seed.value(QStringLiteral("users")).toArray();
    for (QJsonValueRef entry : users) {
        QJsonObject user = entry.toObject();
        if (user.value(QStringLiteral("username")).toString() == username)
            user.insert(QStringLiteral("phone"), phone);
        entry = user;
    }
    seed.insert(QStringLiteral("users"), users);
    const QString path = QDir(dir).filePath(QStringLiteral("seed.json"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) <= 0)
        return {};
    return path;
}

// The real client stack against the in-process reference server, with the screens on top.
class UiFixture {
public:
    explicit UiFixture(devserver::DevServerOptions options = {})
        : server(nullptr, std::move(options))
        , authApi(nullptr) {}
    // Requests still on the wire end while the screens and services that sent them exist.
    ~UiFixture() {
        if (server.client)
            server.client->close();
    }

    bool start(QString* error) {
        if (!server.start(error))
            return false;
        authApi = std::make_unique<AuthApiService>(*server.client);
        membershipApi = std::make_unique<MembershipApiService>(*server.client);
        clientApi = std::make_unique<ClientApiService>(*server.client);
        captchaApi = std::make_unique<CaptchaApiService>(*server.client);
        userApi = std::make_unique<UserApiService>(*server.client);
        sdkTokens = std::make_unique<SdkTokenStore>(server.storage);
        repository = std::make_unique<AuthRepositoryImpl>(*authApi, *membershipApi, server.preferences,
                                                          *sdkTokens, server.storage, server.tokens);
        config = std::make_unique<SystemConfig>(*clientApi);
        device = std::make_unique<DeviceUtils>(server.preferences);
        return true;
    }

    // A fresh session holder and screens, as at a start of the client.
    void launch() {
        app.reset();
        auth = std::make_unique<Auth>(*repository, server.bus, server.client.get());
        UiServices services;
        services.preferences = &server.preferences;
        services.auth = auth.get();
        services.authRepository = repository.get();
        services.captchaApi = captchaApi.get();
        services.userApi = userApi.get();
        services.clock = &clock;
        services.timings.verification = verificationTimings;
        services.systemConfig = config.get();
        services.deviceUtils = device.get();
        services.timings.autoLoginDelay = std::chrono::milliseconds(30);
        services.timings.signOutDelay = std::chrono::milliseconds(10);
        services.exitProcess = [this](int code) { exitCodes << code; };
        services.trayIconPath = QStringLiteral("/nonexistent/logo.ico");
        app = std::make_unique<MyApp>(services);
        app->start();
        // The offscreen desktop has no tray; the client's tray paths are tested as if it had one.
        app->context().tray->setAvailabilityCheck([] { return true; });
    }

    ServerFixture server;
    std::unique_ptr<AuthApiService> authApi;
    std::unique_ptr<MembershipApiService> membershipApi;
    std::unique_ptr<ClientApiService> clientApi;
    std::unique_ptr<CaptchaApiService> captchaApi;
    std::unique_ptr<UserApiService> userApi;
    ManualClock clock;
    // Short countdowns, so that no test waits for a real minute.
    VerificationTimings verificationTimings{3, std::chrono::milliseconds(60)};
    std::unique_ptr<SdkTokenStore> sdkTokens;
    std::unique_ptr<AuthRepositoryImpl> repository;
    std::unique_ptr<SystemConfig> config;
    std::unique_ptr<DeviceUtils> device;
    std::unique_ptr<Auth> auth;
    std::unique_ptr<MyApp> app;
    QList<int> exitCodes;
};

} // namespace tarnwick::test
