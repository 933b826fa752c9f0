#include "ui/dialogs/CloseConfirmDialog.h"

#include "platform/Preferences.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <coroutine>
#include <memory>

namespace tarnwick {

namespace {

// Resumes the asker at once when the dialog is answered, or when it is destroyed unanswered because its
// host window went away. QCoro's signal awaiter resumes through a queued call that would be dropped
// together with the dialog, leaving the asker suspended for good.
class AnsweredOrGone {
public:
    explicit AnsweredOrGone(CloseConfirmDialog* dialog)
        : m_dialog(dialog) {}
    bool await_ready() const { return !m_dialog || m_dialog->isFinished(); }
    void await_suspend(std::coroutine_handle<> awaiting) {
        auto connections = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
        const auto resume = [awaiting, connections] {
            QObject::disconnect(connections->first);
            QObject::disconnect(connections->second);
            awaiting.resume();
        };
        connections->first = QObject::connect(m_dialog, &CloseConfirmDialog::finished, resume);
        connections->second = QObject::connect(m_dialog, &QObject::destroyed, resume);
    }
    void await_resume() const {}

private:
    QPointer<CloseConfirmDialog> m_dialog;
};

} // namespace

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
    // As wide as its box and text: the hand cursor shows only where a click ticks it.
    body()->addWidget(m_remember, 0, Qt::AlignLeft);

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
    co_await AnsweredOrGone(dialog);
    co_return choice;
}

} // namespace tarnwick
