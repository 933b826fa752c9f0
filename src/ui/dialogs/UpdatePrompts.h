#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

namespace tarnwick {

class UpdateNotifier;

// The two ways the client looks for a newer version of itself and what the user sees of it.
class UpdatePrompts {
public:
    // After the first frame: shows the update dialog when an update is offered; silent otherwise (an
    // optional update the user skipped is not offered).
    static QCoro::Task<void> runStartupCheck(QPointer<QWidget> window, UpdateNotifier* notifier);
    // "检查更新": the dialog for an update, "当前已是最新版本" when there is none, an error toast when the
    // check failed, a note when a check is already running.
    static QCoro::Task<void> runManualCheck(QPointer<QWidget> window, UpdateNotifier* notifier);
};

} // namespace tarnwick
