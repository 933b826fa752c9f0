/*
 * Builds the filter chooser and the notice that refuses a deletion, both as overlay dialogs closed
 * through done(). In the chooser a radio click stores its filter and closes at once, with no
 * confirm button. ask() wraps this as a coroutine that gives the chosen filter, or nothing when
 * the dialog closed without one.
 */
#include "ui/pages/myassistants/MyScriptDialogs.h"

#include "core/SignalAwait.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/pages/store/CardParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarnwick {

ScriptFilterDialog::ScriptFilterDialog(QWidget* host, ScriptFilter current)
    : OverlayDialog(host, 360) {
    setObjectName(QStringLiteral("ScriptFilterDialog"));
    addHeader(LucideIcons::filter(20), QStringLiteral("筛选辅助"), false);
    for (const auto& [filter, label] : options()) {
        auto* radio = new QRadioButton(label, card());
        radio->setAccessibleName(label);
        // setChecked() does not emit clicked, so preselecting the current filter does not answer
        // the dialog. Clicking the preselected option does, and returns the same filter.
        radio->setChecked(filter == current);
        radio->setCursor(Qt::PointingHandCursor);
        body()->addWidget(radio);
        m_options.append({filter, radio});
        const ScriptFilter chosen = filter;
        connect(radio, &QRadioButton::clicked, this, [this, chosen] {
            // The choice must be stored before done(), because the finished handler in ask() reads
            // it.
            m_choice = chosen;
            done(1);
        });
    }
    auto* row = addButtonRow();
    auto* cancel = addButton(row, QStringLiteral("取消"), false);
    // Leaves the choice unset, which ask() passes on as nullopt.
    connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
}

// The list order is also the order of the radio buttons from top to bottom.
QList<std::pair<ScriptFilter, QString>> ScriptFilterDialog::options() {
    return {{ScriptFilter::all, QStringLiteral("全部")},
            {ScriptFilter::notStarted, QStringLiteral("未启动")},
            {ScriptFilter::running, QStringLiteral("运行中")},
            {ScriptFilter::stopped, QStringLiteral("已停止")},
            {ScriptFilter::offline, QStringLiteral("已下架")}};
}

// Gives null for a filter that options() does not list.
QRadioButton* ScriptFilterDialog::option(ScriptFilter filter) const {
    for (const auto& [f, radio] : m_options)
        if (f == filter)
            return radio;
    return nullptr;
}

QCoro::Task<std::optional<ScriptFilter>> ScriptFilterDialog::ask(QWidget* host, ScriptFilter current) {
    QPointer<ScriptFilterDialog> dialog = new ScriptFilterDialog(host, current);
    // Read when the dialog finishes: it may be gone by the time the awaiting coroutine runs again.
    const auto choice = std::make_shared<std::optional<ScriptFilter>>();
    // Connected before the await below, and Qt runs slots in connection order, so the choice is
    // filled in before the coroutine resumes.
    connect(dialog, &ScriptFilterDialog::finished, dialog,
            [choice, d = dialog.data()] { *choice = d->choice(); });
    dialog->open();
    co_await awaitSignal(dialog.data(), &ScriptFilterDialog::finished);
    co_return *choice;
}

CannotDeleteDialog::CannotDeleteDialog(QWidget* host, const QString& name)
    : OverlayDialog(host, 400) {
    setObjectName(QStringLiteral("CannotDeleteDialog"));
    addHeader(LucideIcons::info(20), QStringLiteral("无法删除"), false);
    auto* text = new QLabel(QStringLiteral("「%1」正在使用中，需等待到期后才能删除。").arg(name), card());
    // The name can be of any length, so the sentence must be able to wrap within the dialog's
    // width.
    text->setWordWrap(true);
    body()->addWidget(text);
    auto* row = addButtonRow();
    auto* ok = addButton(row, QStringLiteral("我知道了"), true);
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
}

} // namespace tarnwick
