#pragma once

#include "app/AppServices.h"
#include "app/ClientRoot.h"
#include "app/ProviderConfig.h"
#include "catalogue/MyScript.h"
#include "catalogue/ScriptList.h"
#include "config/SystemConfig.h"
#include "control/AssistantControlProvider.h"
#include "control/ScriptRunning.h"
#include "devserver/DevServer.h"
#include "lifecycle/ScriptLauncher.h"
#include "link/AssistantWSServer.h"
#include "platform/DeviceUtils.h"
#include "platform/Preferences.h"
#include "platform/SecureDataService.h"
#include "ui/MyApp.h"
#include "ui/kit/AppTextField.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/LoginPage.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/Navigator.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

namespace tarnwick::test {

// The client as main() composes it (services, state holders, screens, presenter, tray), pointed at the
// in-process reference server. The link listens on a free loopback port of its own so that test runs
// never meet a client on the default port, and every assistant the test started is ended by its id.
class ClientRootFixture {
public:
    explicit ClientRootFixture(devserver::DevServerOptions options = {})
        : server(std::move(options)) {}
    ~ClientRootFixture() { stop(); }

    bool start(QString* error) {
        if (!server.start(error))
            return false;
        ToastHelper::setTimeScale(1.0);
        // The device identifier is process-wide: bound once, to a store that lives as long as the process.
        static QTemporaryDir deviceDir;
        static Preferences devicePreferences(deviceDir.filePath(QStringLiteral("device.ini")));
        DeviceUtils::init(devicePreferences);
        preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        ApiSettings settings;
        settings.baseUrl = server.baseUrl().toString();
        settings.caFile = server.caFilePath();
        ProviderConfig::createProviderOverrides(preferences, std::make_shared<MemorySecureDataService>(),
                                                settings, dir.filePath(QStringLiteral("scripts")), &services,
                                                networkTimings);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        services->linkServer = std::make_unique<AssistantWSServer>(Clock::system(), LinkTimings{}, port);
        services->launcher = std::make_unique<ScriptLauncher>(
            services->linkServer.get(), [] { return DeviceUtils::instance().deviceId(); });
        QObject::connect(services->linkServer.get(), &AssistantWSServer::statusReportStream,
                         [this](const StatusReportMessage& report) {
                             if (report.processId)
                                 assistantPids.insert(*report.processId);
                         });
        app = ClientRoot::start(*services, services->linkServer.get(), extend);
        return true;
    }

    // Signs the demo user in through the sign-in page; true once the signed-in frame shows.
    bool signIn() {
        if (!QTest::qWaitForWindowExposed(app->window()))
            return false;
        auto* login = qobject_cast<LoginPage*>(navigator()->currentPage());
        if (!login)
            return false;
        login->usernameField()->setText(QString::fromLatin1(devserver::DevServer::demoUsername));
        login->passwordField()->setText(QString::fromLatin1(devserver::DevServer::demoPassword));
        login->submit();
        return QTest::qWaitFor([this] { return shell() != nullptr; }, 15000);
    }

    // Serves a package that runs the demo assistant with extra arguments; it gives up reconnecting soon
    // after the link is gone.
    bool publishDemoWith(const QString& arguments) {
        const QString path = dir.filePath(QStringLiteral("demo-wrapper.sh"));
        QFile wrapper(path);
        if (!wrapper.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        wrapper.write(
            QStringLiteral("#!/bin/sh\nexec \"%1\" --max-reconnect-attempts=3 --reconnect-ms=200 %2 \"$@\"\n")
                .arg(QStringLiteral(TARNWICK_DEMO_ASSISTANT), arguments)
                .toUtf8());
        wrapper.close();
        return server.publishVersion(QStringLiteral("demo-assistant"), QStringLiteral("9.0.1"), -1, path);
    }

    void stop() {
        ToastHelper::dismiss();
        app.reset();
        if (services && services->linkServer)
            QCoro::waitFor(services->linkServer->stop());
        for (const qint64 pid : std::as_const(assistantPids))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        assistantPids.clear();
        services.reset();
    }

    Navigator* navigator() const { return app->context().navigator; }
    MainShell* shell() const { return qobject_cast<MainShell*>(navigator()->currentPage()); }
    template <typename Page> Page* page() const {
        MainShell* frame = shell();
        return frame ? qobject_cast<Page*>(frame->page()) : nullptr;
    }

    // The network durations of the client; tests that meet network faults shrink them before start().
    NetworkTimings networkTimings;
    // Every connect and idle time-out of requests and downloads set to `timeoutMs`, with quick offline
    // checks and resumes: a fault ends in a message within a test's patience.
    void shrinkNetworkTimeouts(int timeoutMs) {
        NetworkTimings& t = networkTimings;
        t.api.connectTimeoutMs = timeoutMs;
        t.api.sendTimeoutMs = t.api.receiveTimeoutMs = timeoutMs;
        t.api.busyBackoffMs = 20;
        t.api.offlineProbeFirstMs = 100;
        t.api.offlineProbeMaxMs = 400;
        t.downloads.connectTimeoutMs = timeoutMs;
        t.downloads.receiveTimeoutMs = timeoutMs;
        t.downloads.headTimeoutMs = timeoutMs;
        t.downloads.resumeWaitMs = 50;
        t.downloads.maxResumes = 2;
    }
    QTemporaryDir dir;
    devserver::DevServer server;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<AppServices> services;
    std::unique_ptr<MyApp> app;
    QSet<qint64> assistantPids;
    // What main() adds beside the services, set before start().
    std::function<void(UiServices&)> extend;
};

} // namespace tarnwick::test
