#pragma once

#include "catalogue/MyScript.h"
#include "ui/kit/OverlayDialog.h"

#include <QCoro/QCoroTask>
#include <optional>

class QRadioButton;

namespace tarnwick {

// "筛选辅助": one radio option per status filter with the current one selected; choosing one answers it
// and closes, "取消" closes without a choice.
class ScriptFilterDialog : public OverlayDialog {
    Q_OBJECT
public:
    ScriptFilterDialog(QWidget* host, ScriptFilter current);

    static QList<std::pair<ScriptFilter, QString>> options();
    QRadioButton* option(ScriptFilter filter) const;
    std::optional<ScriptFilter> choice() const { return m_choice; }

    static QCoro::Task<std::optional<ScriptFilter>> ask(QWidget* host, ScriptFilter current);

private:
    QList<std::pair<ScriptFilter, QRadioButton*>> m_options;
    std::optional<ScriptFilter> m_choice;
};

// "无法删除": a purchased assistant with time left stays until it expires.
class CannotDeleteDialog : public OverlayDialog {
    Q_OBJECT
public:
    CannotDeleteDialog(QWidget* host, const QString& name);
};

} // namespace tarnwick
