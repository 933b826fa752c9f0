#pragma once

#include "control/AssistantControlState.h"

#include <QColor>
#include <QObject>
#include <chrono>

namespace tarnwick {

class AssistantControlProvider;
class MyScript;

// While the my-assistants page is shown, turns assistant control changes into the page's toasts and
// analytics events: a started assistant, a start that failed with a code, and a stop with its reason. A
// forcibly delisted assistant is cleaned up and leaves the list at once. (The tray's running record
// follows assistant control for the whole run elsewhere.)
class MyScriptStateListener : public QObject {
    Q_OBJECT
public:
    MyScriptStateListener(AssistantControlProvider& control, MyScript& list, QObject* parent = nullptr);

private:
    void onChanged();
    void toast(const QString& text, std::chrono::milliseconds duration, const QColor& color);

    AssistantControlProvider& m_control;
    MyScript& m_list;
    AssistantControlState m_previous;
};

} // namespace tarnwick
