/*
 * Builds a delete confirmation and an update failure dialog on top of OverlayDialog. Both wire
 * their buttons in the constructor and report the answer through done(), with 0 for the declining
 * button and 1 for deleting or retrying. The update dialog also records a choice, and once the
 * attempts are used up it swaps the retry for a customer-service button. That button goes through
 * a static helper that reports link problems as toasts.
 */
#include "ui/dialogs/ControlDialogs.h"

#include "config/SystemConfig.h"
#include "core/AppLogger.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"
#include "ui/shell/LinkOpener.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {
// The stroke is the only placeholder, and the circle and both lines of the cross inherit it. The
// colour becomes part of the markup, so another colour needs a new string.
QString circleX(const QColor& color) {
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 "
               "24\" fill=\"none\" stroke=\"%1\" stroke-width=\"2\" stroke-linecap=\"round\" "
               "stroke-linejoin=\"round\"><circle cx=\"12\" cy=\"12\" r=\"10\"/><path d=\"m15 9-6 "
               "6\"/><path d=\"m9 9 6 6\"/></svg>")
        .arg(LucideIcons::colorText(color));
}
} // namespace

DeleteConfirmDialog::DeleteConfirmDialog(QWidget* host, const QString& title, const QString& text)
    : OverlayDialog(host, 400) {
    setObjectName(QStringLiteral("DeleteConfirmDialog"));
    addHeader(LucideIcons::trash2(20), title, false);
    auto* label = new QLabel(text, card());
    label->setWordWrap(true);
    body()->addWidget(label);
    auto* row = addButtonRow();
    auto* cancel = addButton(row, QStringLiteral("取消"), false);
    m_confirm = addButton(row, QStringLiteral("删除"), true);
    // A widget's own style sheet wins over those of its ancestors, so the red replaces just the
    // background. Hover needs its own rule, or the button would look the same under the pointer.
    m_confirm->setStyleSheet(QStringLiteral("QPushButton { background: #EF4444; } QPushButton:hover { "
                                            "background: #F05252; }"));
    connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { done(1); });
}

UpdateFailureDialog::UpdateFailureDialog(QWidget* host, const UpdateFailureDialogRequest& request,
                                         SystemConfig* config)
    : OverlayDialog(host, 408) {
    setObjectName(QStringLiteral("UpdateFailureDialog"));
    setDismissible(false);
    addHeader(circleX(ThemeColors::error), QStringLiteral("更新失败"), false);
    auto* content = new QWidget(card());
    content->setMaximumWidth(360);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* text =
        new QLabel(request.attemptsUsedUp ? QStringLiteral("辅助版本更新已多次失败，建议联系客服处理。")
                                          : QStringLiteral("辅助版本更新失败，是否重试？"),
                   content);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* box = new QFrame(content);
    box->setObjectName(QStringLiteral("UpdateFailureError"));
    // The id selector keeps the tint and border on this frame; bare declarations would also apply
    // to the error label inside it.
    box->setStyleSheet(
        QStringLiteral("#UpdateFailureError { background: rgba(239,68,68,0.08); border: 1px solid "
                       "rgba(239,68,68,0.30); border-radius: 8px; }"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 10, 12, 10);
    auto* error = new QLabel(QStringLiteral("错误信息：") + request.errorMessage, box);
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: #EF4444; font-size: 13px;"));
    boxLayout->addWidget(error);
    column->addWidget(box);
    body()->addWidget(content);

    auto* row = addButtonRow();
    auto* close = addButton(row, QStringLiteral("关闭"), false);
    connect(close, &QPushButton::clicked, this, [this] { done(0); });
    // Exactly one of m_retry and m_service gets created and the other stays null, so users of
    // retryButton() and serviceButton() must expect null.
    if (!request.attemptsUsedUp) {
        m_retry = addButton(row, QStringLiteral("重试更新"), true);
        connect(m_retry, &QPushButton::clicked, this, [this] {
            // Set before done(), so that whoever reads choice() as the dialog closes sees Retry
            // and not the default Close.
            m_choice = UpdateFailureChoice::Retry;
            done(1);
        });
        return;
    }
    // A snapshot taken at construction: the label and link of an open dialog do not follow later
    // configuration changes. A null config is allowed and is replaced by a default state.
    const SystemConfigState state = config ? config->state() : SystemConfigState{};
    QString label = state.value(SystemConfig::kCustomerServiceButtonName);
    if (label.isEmpty())
        label = QStringLiteral("联系客服");
    const QString url = state.value(SystemConfig::kCustomerServiceUrl);
    m_service = addButton(row, label, true);
    // No done() here: the dialog stays open after the click, and choice() remains Close.
    connect(m_service, &QPushButton::clicked, this, [url] { openCustomerService(url); });
}

void UpdateFailureDialog::openCustomerService(const QString& url) {
    // Trimming serves this test alone: a link of blanks counts as not configured, while any other
    // link is passed on untrimmed.
    if (url.trimmed().isEmpty()) {
        ToastHelper::showWarning(QStringLiteral("客服链接未配置，请联系管理员"));
        return;
    }
    if (LinkOpener::check(url) != LinkOpener::Check::Valid) {
        ToastHelper::showError(QStringLiteral("客服链接无效"));
        return;
    }
    // A refused launch and a thrown exception show the same toast, but only the exception is
    // logged.
    try {
        if (!LinkOpener::openInBrowser(QUrl(url)))
            ToastHelper::showError(QStringLiteral("无法打开客服链接"));
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("[UpdateFailureDialog] launchUrl 异常"), QString::fromUtf8(e.what()));
        ToastHelper::showError(QStringLiteral("无法打开客服链接"));
    }
}

} // namespace tarnwick
