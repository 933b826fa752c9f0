#include "accounts/AuthRepositoryImpl.h"
#include "analytics/AnalyticsApiService.h"
#include "analytics/AnalyticsQueueLocalDatasource.h"
#include "analytics/AnalyticsServiceImpl.h"
#include "app/AppConstants.h"
#include "app/AppServices.h"
#include "app/NavigatorKey.h"
#include "app/NavigatorService.h"
#include "app/PackageInfo.h"
#include "app/ProviderConfig.h"
#include "app/ProviderContainer.h"
#include "app/Providers.h"
#include "app/StartupMaintenance.h"
#include "core/AppLogger.h"
#include "core/ClientVersion.h"
#include "core/Md5.h"
#include "net/ApiSettings.h"
#include "platform/AppPaths.h"
#include "platform/DeviceUtils.h"
#include "platform/KeychainSecureDataService.h"
#include "platform/Preferences.h"
#include "platform/installer/InstallerBackend.h"
#include "ui/MyApp.h"
#include "ui/dialogs/UpdatePrompts.h"
#include "ui/shell/SingleInstance.h"
#include "update/AppUpdater.h"
#include "update/UpdateCheckService.h"
#include "update/UpdateHttpClient.h"
#include "update/UpdateNotifier.h"

#include <QApplication>
#include <QMessageBox>

using namespace tarnwick;

namespace {
// Makes the process-wide analytics instance; without it events go to the in-memory fallback buffer.
void initAnalytics(AppServices& services) {
    try {
        auto analytics = std::make_unique<AnalyticsServiceImpl>(
            *services.analyticsApi, *services.analyticsQueue, *services.preferences);
        AnalyticsServiceImpl* raw = analytics.get();
        AnalyticsService::setInstance(std::move(analytics));
        QCoro::waitFor(raw->ensureInitialized());
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("[Main] AnalyticsService 初始化失败，使用降级内存缓冲"),
                         QString::fromUtf8(e.what()));
    }
}
} // namespace

int main(int argc, char* argv[]) {
    // Toolkit.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwick"));
    QApplication::setApplicationDisplayName(AppConstants::kAppTitle);
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList arguments = QApplication::arguments();
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const AppPaths paths = AppPaths::resolve(arguments, environment);

    // Two clients would fight over the link port and the tray: a second launch shows the first one.
    SingleInstance single(paths.isOverridden() ? SingleInstance::defaultKey() + QLatin1Char('-') +
                                                     md5Hash(paths.dataDir()).left(8)
                                               : SingleInstance::defaultKey());
    if (!single.tryAcquire())
        return 0;

    if (!paths.ensureDataDir()) {
        QMessageBox::critical(
            nullptr, AppConstants::kAppTitle,
            QStringLiteral("无法创建数据目录：%1\n请检查磁盘空间和文件夹权限后重试。").arg(paths.dataDir()));
        return 1;
    }

    // Device identifier, over the preferences store that every later step shares.
    auto preferences = std::make_shared<Preferences>(paths.preferencesFile());
    DeviceUtils::init(*preferences);
    // A fresh installation gets its identifier now, so every later step sees the same one.
    DeviceUtils::instance().deviceId();

    // Client version and build number from the package information.
    ClientVersion::set(QString::fromLatin1(PackageInfo::kVersion),
                       QString::fromLatin1(PackageInfo::kBuildNumber));

    // Preferences store: plain-text credential keys of an earlier layout never survive a start.
    StartupMaintenance::removeLegacyCredentialKeys(*preferences);

    // Dependency overrides, then the preferences slot bound to the same store.
    std::shared_ptr<AppServices> services;
    ProviderOverrides overrides = ProviderConfig::createProviderOverrides(
        preferences, std::make_shared<KeychainSecureDataService>(),
        ApiSettings::resolve(arguments, environment, preferences.get()), paths.scriptsDir(), &services);
    overrides << overrideWithValue(appSharedPreferencesProvider, preferences);

    // Root navigator key, set once before the container exists.
    NavigatorKey rootNavigatorKey;
    NavigatorService::instance().setNavigatorKey(&rootNavigatorKey);

    // The container lives for the whole process; the screen tree never owns it.
    ProviderContainer container(std::move(overrides));

    initAnalytics(*services);

    // Root screen: window in login mode at "/", tray, shutdown path (stops the link server) and the
    // application-exit listener.
    services->createStateHolders();

    // Client self-update, on its own HTTPS client: checked after the first frame and from "检查更新";
    // starting the installer ends the client through the one shutdown path.
    UpdateHttpClient updateHttp(ApiSettings::resolve(arguments, environment, preferences.get()));
    UpdateCheckService updateCheck(updateHttp);
    AppUpdater updater(updateHttp, InstallerBackend::createDefault(), [] {
        if (AppShutdown* shutdown = AppShutdown::instance())
            shutdown->requestShutdown();
    });
    UpdateNotifier updates(
        updateCheck, updater, preferences.get(),
        {UpdateClientInfo::defaultPlatform(), ClientVersion::version(), ClientVersion::buildNumberAsInt()});

    UiServices ui;
    ui.preferences = preferences.get();
    ui.auth = services->auth.get();
    ui.authRepository = services->authRepository.get();
    ui.systemConfig = services->systemConfig.get();
    ui.deviceUtils = &DeviceUtils::instance();
    ui.linkServer = container.read(assistantWsServerProvider).get();
    ui.checkForUpdate = [&updates](QWidget* window) { UpdatePrompts::runManualCheck(window, &updates); };
    ui.startupUpdateCheck = [&updates](QWidget* window) { UpdatePrompts::runStartupCheck(window, &updates); };
    MyApp root(ui);
    QObject::connect(&single, &SingleInstance::activationRequested, &root, &MyApp::bringToFront);
    root.start();
    rootNavigatorKey.attach(root.window());

    return app.exec();
}
