#pragma once

#include "ui/kit/OverlayDialog.h"
#include "ui/shell/CloseBehavior.h"

#include <QCoro/QCoroTask>
#include <optional>

class QCheckBox;

namespace tarnwick {

class Preferences;

// Asks what the window's close button should do: quit or hide to the tray, optionally remembered.
class CloseConfirmDialog : public OverlayDialog {
    Q_OBJECT
public:
    CloseConfirmDialog(QWidget* host, Preferences& preferences);

    // Shows the dialog and yields the chosen behaviour, or nothing when it was dismissed.
    static QCoro::Task<std::optional<CloseBehavior>> show(QWidget* host, Preferences& preferences);

    QCheckBox* rememberBox() const { return m_remember; }
    std::optional<CloseBehavior> choice() const { return m_choice; }

private:
    void choose(CloseBehavior behavior);

    Preferences& m_preferences;
    QCheckBox* m_remember;
    std::optional<CloseBehavior> m_choice;
};

} // namespace tarnwick
