#pragma once

#include "accounts/VerificationCodeMixin.h"
#include "ui/shell/AppShutdown.h"
#include "ui/shell/MainWindow.h"

#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>

class QWidget;

namespace tarnwick {

class AssistantControlProvider;
class AssistantWSServer;
class Auth;
class AuthRepository;
class CaptchaApiService;
class Clock;
class CommerceServices;
class DeviceUtils;
class FeedbackServices;
class Navigator;
class MyScript;
class NetworkStatus;
class Preferences;
class ScriptList;
class ScriptRunning;
class SystemConfig;
class TagsProvider;
class TrayService;
class UserApiService;
class WindowStateListener;

struct ShellTimings {
    std::chrono::milliseconds autoLoginDelay{500};
    std::chrono::milliseconds signOutDelay{300};
    // The profile menu refreshes the user record at most this often.
    std::chrono::milliseconds profileRefreshThrottle{30000};
    VerificationTimings verification;
};

// What the screens need from the composition root. Everything is owned elsewhere and outlives the UI.
struct UiServices {
    Preferences* preferences = nullptr;
    Auth* auth = nullptr;
    AuthRepository* authRepository = nullptr;
    CaptchaApiService* captchaApi = nullptr;
    UserApiService* userApi = nullptr;
    // Null: the system clock.
    const Clock* clock = nullptr;
    SystemConfig* systemConfig = nullptr;
    // Optional: the purchase screens show placeholders without it.
    CommerceServices* commerce = nullptr;
    // Optional: the feedback page shows a placeholder without it.
    FeedbackServices* feedback = nullptr;
    DeviceUtils* deviceUtils = nullptr;
    // Optional: stopped by the shutdown when running.
    AssistantWSServer* linkServer = nullptr;
    // Optional: the catalogue and assistant-control state holders of the store and my-assistants pages.
    // With `control` the screens present its toasts and dialogs; with `scriptRunning` the tray shows the
    // running assistant.
    ScriptList* scriptList = nullptr;
    TagsProvider* tags = nullptr;
    MyScript* myScripts = nullptr;
    AssistantControlProvider* control = nullptr;
    ScriptRunning* scriptRunning = nullptr;
    // Optional: whether the server can be reached; the signed-in frame shows a banner while it cannot.
    NetworkStatus* networkStatus = nullptr;
    // Optional: the manual client-update check of the version dialog, given the window to show results in.
    std::function<void(QWidget*)> checkForUpdate;
    // Optional: the update check run once after the first frame.
    std::function<void(QWidget*)> startupUpdateCheck;
    // Optional: work the first frame should not wait for, run once the window has been drawn (or a
    // moment later should it never be).
    std::function<void()> afterFirstFrame;
    ShellTimings timings;
    ShutdownTimings shutdownTimings;
    // Optional: opens the purchase history over the given window.
    std::function<void(QWidget*)> showPurchaseHistory;
    // Ends the process; tests replace it.
    std::function<void(int)> exitProcess;
    // Optional: answers every request still waiting on the network, run first when the screens go so
    // that their callers finish while everything they touch is still alive (the HTTP client's close).
    std::function<void()> closeNetwork;
    // Empty: logo.ico under the executable's folder.
    QString trayIconPath;
    // The crash reports' folder; the reports found there are offered once the window is up and somebody
    // is signed in. Empty: no offer.
    QString crashReportsDir;
};

// The shell objects a screen may drive: the window and its mode, navigation, tray and shutdown.
struct AppContext {
    UiServices services;
    QPointer<MainWindow> window;
    WindowStateListener* windowState = nullptr;
    Navigator* navigator = nullptr;
    TrayService* tray = nullptr;
    AppShutdown* shutdown = nullptr;
};

} // namespace tarnwick
