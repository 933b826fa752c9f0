#include "accounts/AuthRepositoryImpl.h"
#include "analytics/AnalyticsApiService.h"
#include "analytics/AnalyticsQueueLocalDatasource.h"
#include "analytics/AnalyticsServiceImpl.h"
#include "app/AppConstants.h"
#include "app/AppServices.h"
#include "app/ClientRoot.h"
#include "app/NavigatorKey.h"
#include "app/NavigatorService.h"
#include "app/PackageInfo.h"
#include "app/ProviderConfig.h"
#include "app/ProviderContainer.h"
#include "app/Providers.h"
#include "app/StartupMaintenance.h"
#include "core/AppLogFile.h"
#include "core/AppLogger.h"
#include "core/ClientVersion.h"
#include "core/Md5.h"
#include "net/ApiSettings.h"
#include "net/ProxyPolicy.h"
#include "platform/AppPaths.h"
#include "platform/DeviceUtils.h"
#include "platform/KeychainSecureDataService.h"
#include "platform/Preferences.h"
#include "platform/crash/CrashHandler.h"
#include "platform/crash/CrashReports.h"
#include "platform/installer/InstallerBackend.h"
#include "ui/MyApp.h"
#include "ui/dialogs/UpdatePrompts.h"
#include "ui/shell/ChineseLocale.h"
#include "ui/shell/FirstPaintProbe.h"
#include "ui/shell/SingleInstance.h"
#include "update/AppUpdater.h"
#include "update/UpdateCheckService.h"
#include "update/UpdateHttpClient.h"
#include "update/UpdateNotifier.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstring>

using namespace tarnwick;

namespace {
// "--help" and "--version" answer on the terminal and end the process before any window or file exists.
std::optional<int> answerInformationOptions(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (std::strcmp(option, "--version") == 0 || std::strcmp(option, "-v") == 0) {
            std::printf("星梭工坊 (tarnwick) %s (%s)\n", PackageInfo::kVersion, PackageInfo::kBuildNumber);
            return 0;
        }
        if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
            std::printf("星梭工坊 (tarnwick) %s\n"
                        "用法: tarnwick [选项]\n\n"
                        "  --api-base-url <地址>  API 服务器地址，必须以 https:// 开头"
                        "（环境变量 TARNWICK_API_BASE_URL）\n"
                        "  --ca-file <文件>       额外信任的 CA 证书，PEM 格式（环境变量 TARNWICK_CA_FILE）\n"
                        "  --publisher-key <文件> 发布者公钥，安装包和辅助包须带其签名；可重复"
                        "（环境变量 TARNWICK_PUBLISHER_KEY）\n"
                        "  --data-dir <文件夹>    数据文件夹，用于便携使用或多个配置"
                        "（环境变量 TARNWICK_DATA_DIR）\n"
                        "  -h, --help             显示本帮助并退出\n"
                        "  -v, --version          显示版本并退出\n",
                        PackageInfo::kVersion);
            return 0;
        }
    }
    return std::nullopt;
}

// A setting the client cannot start with: said on the terminal and, where someone sees the screen, in
// a message box.
int refuseToStart(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, AppConstants::kAppTitle, message);
    return 2;
}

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
    if (const auto answered = answerInformationOptions(argc, argv))
        return *answered;
    // Before anything else, so that a fault anywhere from here on leaves a report for the next start.
    CrashReports::installHandler(
        argc, argv,
        QStringLiteral("%1 (%2)").arg(QString::fromLatin1(PackageInfo::kVersion),
                                      QString::fromLatin1(PackageInfo::kBuildNumber)));

    // Toolkit, in Chinese down to Qt's own menus and dialogs.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwick"));
    QApplication::setApplicationDisplayName(AppConstants::kAppTitle);
    QApplication::setQuitOnLastWindowClosed(false);
    ChineseLocale::install(app);

    const QStringList arguments = QApplication::arguments();
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const AppPaths paths = AppPaths::resolve(arguments, environment);

    // Two clients would fight over the link port and the tray: a second launch shows the first one.
    SingleInstance single(paths.isOverridden() ? SingleInstance::defaultKey() + QLatin1Char('-') +
                                                     md5Hash(paths.dataDir()).left(8)
                                               : SingleInstance::defaultKey());
    if (!single.tryAcquire())
        return 0;

    if (!paths.ensureDataDir())
        return refuseToStart(
            QStringLiteral("无法创建数据目录：%1\n请检查磁盘空间和文件夹权限后重试。").arg(paths.dataDir()));

    // The support log in the data folder: every message from here on reaches it sanitised.
    AppLogFile::attach(paths.logsDir());
    AppLogger::info(
        QStringLiteral("[Main] 星梭工坊 %1 (%2) 启动")
            .arg(QString::fromLatin1(PackageInfo::kVersion), QString::fromLatin1(PackageInfo::kBuildNumber)));

    auto preferences = std::make_shared<Preferences>(paths.preferencesFile());
    const ApiSettings apiSettings = ApiSettings::resolve(arguments, environment, preferences.get());
    if (const auto problem = apiSettings.baseUrlProblem())
        return refuseToStart(*problem);

    // The proxy choice of the settings dialog, in force before the first network manager exists.
    ProxyPolicy::instance().attachPreferences(preferences);

    // Device identifier, over the preferences store that every later step shares.
    DeviceUtils::init(*preferences);
    // A fresh installation gets its identifier now, so every later step sees the same one.
    DeviceUtils::instance().deviceId();

    // Client version and build number from the package information.
    ClientVersion::set(QString::fromLatin1(PackageInfo::kVersion),
                       QString::fromLatin1(PackageInfo::kBuildNumber));

    // Preferences store: plain-text credential keys of an earlier layout never survive a start.
    StartupMaintenance::removeLegacyCredentialKeys(*preferences);

    // The keyring waits for the first frame: the sign-in page is drawn without it, and fills in the
    // saved credentials a moment later.
    const auto keyring = std::make_shared<KeychainSecureDataService>(paths.secureStorageService());
    keyring->holdUntilReleased();
    // Dependency overrides, then the preferences slot bound to the same store.
    std::shared_ptr<AppServices> services;
    ProviderOverrides overrides = ProviderConfig::createProviderOverrides(preferences, keyring, apiSettings,
                                                                          paths.scriptsDir(), &services);
    overrides << overrideWithValue(appSharedPreferencesProvider, preferences);

    // Root navigator key, set once before the container exists.
    NavigatorKey rootNavigatorKey;
    NavigatorService::instance().setNavigatorKey(&rootNavigatorKey);

    // The container lives for the whole process; the screen tree never owns it.
    ProviderContainer container(std::move(overrides));

    initAnalytics(*services);

    // Root screen: window in login mode at "/", tray, shutdown path (stops the link server) and the
    // application-exit listener.
    // Client self-update, on its own HTTPS client: checked after the first frame and from "检查更新";
    // starting the installer ends the client through the one shutdown path.
    UpdateHttpClient updateHttp(apiSettings);
    UpdateCheckService updateCheck(updateHttp);
    AppUpdater updater(updateHttp, InstallerBackend::createDefault(), [] {
        if (AppShutdown* shutdown = AppShutdown::instance())
            shutdown->requestShutdown();
    });
    UpdateNotifier updates(
        updateCheck, updater, preferences.get(),
        {UpdateClientInfo::defaultPlatform(), ClientVersion::version(), ClientVersion::buildNumberAsInt()});

    const std::unique_ptr<MyApp> root =
        ClientRoot::start(*services, container.read(assistantWsServerProvider).get(),
                          [&updates, &paths, keyring](UiServices& ui) {
                              ui.afterFirstFrame = [keyring] { keyring->release(); };
                              ui.checkForUpdate = [&updates](QWidget* window) {
                                  UpdatePrompts::runManualCheck(window, &updates);
                              };
                              ui.startupUpdateCheck = [&updates](QWidget* window) {
                                  UpdatePrompts::runStartupCheck(window, &updates);
                              };
                              ui.crashReportsDir = CrashReports::folderOf(paths);
                          });
    QObject::connect(&single, &SingleInstance::activationRequested, root.get(), &MyApp::bringToFront);
    rootNavigatorKey.attach(root->window());
    FirstPaintProbe::installIfRequested(root->window());
    // Libraries loaded during start-up (the platform plugin among them) join the crash report's module
    // list; the hidden developer option "--crash-test" then ends the client through the crash handler.
    QTimer::singleShot(0, [crashTest = arguments.contains(CrashReports::kCrashTestOption)] {
        CrashHandler::refreshModules();
        if (crashTest)
            CrashHandler::crashNow();
    });

    return app.exec();
}
