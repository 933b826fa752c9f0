#include "ui/dialogs/CloseConfirmDialog.h"

#include "platform/Preferences.h"

#include <QCheckBox>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

CloseConfirmDialog::CloseConfirmDialog(QWidget* host, Preferences& preferences)
    : OverlayDialog(host, 420)
    , m_preferences(preferences)
    , m_remember(nullptr) {
    setObjectName(QStringLiteral("CloseConfirmDialog"));
    addHeader(QString(), QStringLiteral("主界面关闭提示"), true);
    auto* text = new QLabel(QStringLiteral("请选择主界面窗口关闭的默认行为。"), card());
    text->setProperty("role", "secondary");
    text->setWordWrap(true);
    body()->addWidget(text);

    m_remember = new QCheckBox(QStringLiteral("记住选择"), card());
    m_remember->setAccessibleName(QStringLiteral("记住选择"));
    m_remember->setCursor(Qt::PointingHandCursor);
    body()->addWidget(m_remember);

    auto* row = addButtonRow();
    auto* quit = addButton(row, QStringLiteral("直接退出"), false);
    auto* tray = addButton(row, QStringLiteral("最小化到托盘"), true);
    connect(quit, &QPushButton::clicked, this, [this] { choose(CloseBehavior::exit); });
    connect(tray, &QPushButton::clicked, this, [this] { choose(CloseBehavior::minimizeToTray); });
}

void CloseConfirmDialog::choose(CloseBehavior behavior) {
    if (m_remember->isChecked())
        CloseBehaviorSettings::remember(m_preferences, behavior);
    m_choice = behavior;
    done(1);
}

QCoro::Task<std::optional<CloseBehavior>> CloseConfirmDialog::show(QWidget* host, Preferences& preferences) {
    QPointer<CloseConfirmDialog> dialog = new CloseConfirmDialog(host, preferences);
    std::optional<CloseBehavior> choice;
    connect(dialog, &CloseConfirmDialog::finished, dialog,
            [&choice, d = dialog.data()] { choice = d->choice(); });
    dialog->open();
    co_await qCoro(dialog.data(), &CloseConfirmDialog::finished);
    co_return choice;
}

} // namespace tarnwick
