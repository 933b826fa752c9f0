/*
 * Shows one assistant as a card that can be bound again to another script. The constructor builds
 * the five status pages and four buttons once; bind() then picks the page, texts, visibility and
 * enabled states from the script, its live status and the page's two locks. Clicks leave as
 * signals carrying script(), the script the card holds at that moment. bind() records the shown
 * page through showBody(), and statusText() later reads the text back from that page's labels.
 * Colours come from applyTheme(), which needs the labels to exist.
 */
#include "ui/pages/myassistants/MyAssistCard.h"

#include "commerce/PurchaseOffer.h"
#include "core/DateFormatter.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"
#include "ui/pages/myassistants/UpdateProgressIndicator.h"
#include "ui/pages/store/CardParts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarnwick {

namespace {
// The colour is written into the SVG text as its stroke, so a different colour needs a new string
// from here. The arc is drawn in a 24-unit box and scaled to 16 pixels.
QString loaderIcon(const QColor& color) {
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 24 "
               "24\" fill=\"none\" stroke=\"%1\" stroke-width=\"2\" stroke-linecap=\"round\">"
               "<path d=\"M21 12a9 9 0 1 1-6.22-8.56\"/></svg>")
        .arg(LucideIcons::colorText(color));
}

// Returns the row and hands its layout back through the pointer. The constructor passes the same
// variable for each row, so a row's widgets must be added before the next call redirects it.
QWidget* row(QWidget* parent, QHBoxLayout** layout) {
    auto* box = new QWidget(parent);
    *layout = new QHBoxLayout(box);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(8);
    return box;
}
} // namespace

MyAssistCard::MyAssistCard(QWidget* parent)
    : AssistCardBase(QString(), parent) {
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("CardStatus"));

    // Pages must be added in the order of the Body enumerators, because showBody() casts the
    // enumerator to the stack index: NeedsDownload is 0, Updating 1, Busy 2, Running 3 and
    // Validity 4. A page inserted in between without a matching enumerator would shift the later
    // ones.
    QHBoxLayout* layout = nullptr;
    QWidget* download = row(m_stack, &layout);
    m_downloadIcon = new QLabel(download);
    layout->addWidget(m_downloadIcon);
    m_downloadText = new QLabel(QStringLiteral("下载完成将自动运行"), download);
    layout->addWidget(m_downloadText, 1);
    m_stack->addWidget(download);

    m_progress = new UpdateProgressIndicator(m_stack);
    m_stack->addWidget(m_progress);

    // One page serves both starting and stopping; bind() sets its text before showing it, so the
    // label begins empty.
    QWidget* busy = row(m_stack, &layout);
    m_busySpinner = new Spinner(busy, 16);
    layout->addWidget(m_busySpinner);
    m_busyText = new QLabel(busy);
    layout->addWidget(m_busyText, 1);
    m_stack->addWidget(busy);

    QWidget* running = row(m_stack, &layout);
    m_runningDot = new QLabel(running);
    m_runningDot->setFixedSize(10, 10);
    layout->addWidget(m_runningDot);
    m_runningText = new QLabel(QStringLiteral("运行中"), running);
    layout->addWidget(m_runningText, 1);
    m_stack->addWidget(running);

    auto* validity = new QWidget(m_stack);
    auto* validityColumn = new QVBoxLayout(validity);
    validityColumn->setContentsMargins(0, 0, 0, 0);
    validityColumn->setSpacing(4);
    // This row sits inside the validity page and not directly in the stack, so that the offline
    // note can go below it without becoming a page of its own.
    QWidget* validityLine = row(validity, &layout);
    m_clock = new QLabel(validityLine);
    layout->addWidget(m_clock);
    layout->addWidget(new QLabel(QStringLiteral("有效期:"), validityLine));
    m_validity = new QLabel(validityLine);
    m_validity->setObjectName(QStringLiteral("CardValidity"));
    layout->addWidget(m_validity, 1);
    validityColumn->addWidget(validityLine);
    m_offlineNote = new QLabel(validity);
    m_offlineNote->setObjectName(QStringLiteral("CardOfflineNote"));
    validityColumn->addWidget(m_offlineNote);
    m_stack->addWidget(validity);
    content()->addWidget(m_stack);
    content()->addStretch();

    // Start and download both have stretch 1, but bind() shows just one of them, so the visible
    // one takes the width that purchase and delete leave.
    m_buttonRow = row(this, &layout);
    m_start = new CardButton(m_buttonRow, 40);
    m_start->setObjectName(QStringLiteral("StartButton"));
    layout->addWidget(m_start, 1);
    m_download = new CardButton(m_buttonRow, 40);
    m_download->setObjectName(QStringLiteral("DownloadButton"));
    m_download->setContent(LucideIcons::download(16), QStringLiteral("重新下载"), CardButton::Look::Primary);
    layout->addWidget(m_download, 1);
    // Buying or renewing does not depend on the package or the run: it is offered in every state.
    m_purchase = new CardButton(m_buttonRow, 40);
    m_purchase->setObjectName(QStringLiteral("PurchaseButton"));
    layout->addWidget(m_purchase);
    m_delete = new CardButton(m_buttonRow, 40);
    m_delete->setObjectName(QStringLiteral("DeleteButton"));
    m_delete->setContent(LucideIcons::trash2(16), QStringLiteral("删除"), CardButton::Look::Danger);
    layout->addWidget(m_delete);
    actions()->addWidget(m_buttonRow);

    // Start and download send the same signal, so a missing package goes through the page's normal
    // start path. The script is read at the click and not captured here, since the card may have
    // been bound to another one by then.
    connect(m_start, &QPushButton::clicked, this, [this] { emit startRequested(script()); });
    connect(m_download, &QPushButton::clicked, this, [this] { emit startRequested(script()); });
    connect(m_delete, &QPushButton::clicked, this, [this] { emit deleteRequested(script()); });
    connect(m_purchase, &QPushButton::clicked, this, [this] { emit purchaseRequested(script()); });
    // Comes last because the override styles labels that are created above.
    applyTheme();
}

// A script without an expiry date is permanent. Otherwise the sign of the remaining milliseconds
// decides: 1 ms left still gives "还剩" and a duration, while 0 or less counts as expired. The text
// is fixed when made and ages until the next bind().
QString MyAssistCard::validityText(const ScriptModel& script) {
    if (!script.expireAt)
        return QStringLiteral("永久有效");
    const qint64 left = QDateTime::currentDateTime().msecsTo(*script.expireAt);
    if (left <= 0)
        return QStringLiteral("已过期");
    return QStringLiteral("还剩") + DateFormatter::formatDuration(std::chrono::milliseconds(left));
}

// Sets the remembered kind and the visible page together; changing the stack elsewhere would make
// body() and statusText() report a page that is not shown.
void MyAssistCard::showBody(Body body) {
    m_bodyKind = body;
    m_stack->setCurrentIndex(static_cast<int>(body));
}

// Has to set each state afresh, because the card may still carry the look of another script. The
// page choice and the start button's look are decided by two separate chains over the same status,
// so a new status type needs a place in both.
void MyAssistCard::bind(const ScriptModel& script, const std::optional<AssistantControlStatus>& status,
                        bool startLocked, bool deleteLocked) {
    bindScript(script);
    // An assistant without a recorded status is treated as idle. The copy also keeps the pointer
    // taken by get_if below valid.
    const AssistantControlStatus current = status.value_or(IdleStatus{});
    const bool needsDownload = !script.isDownloaded;
    m_start->setVisible(!needsDownload);
    m_delete->setVisible(!needsDownload);
    m_download->setVisible(needsDownload);
    // Judged against the current time, so an offer that depends on the expiry changes at the next
    // bind(). With no offer the button keeps its old label but is hidden.
    m_offer = purchaseOfferFor(script, QDateTime::currentDateTime());
    m_purchase->setVisible(m_offer != PurchaseOffer::none);
    if (m_offer == PurchaseOffer::buy)
        m_purchase->setContent(LucideIcons::creditCard(ThemeColors::primary, 16), QStringLiteral("购买"),
                               CardButton::Look::Primary);
    else if (m_offer == PurchaseOffer::renew)
        m_purchase->setContent(LucideIcons::creditCard(ThemeColors::primary, 16), QStringLiteral("续费"),
                               CardButton::Look::Outline);
    const bool busy = holds<StartingStatus>(current) || holds<RunningStatus>(current) ||
                      holds<StoppingStatus>(current) || holds<UpdatingStatus>(current) ||
                      holds<DeletingStatus>(current);
    // The download button needs three things at once: no activity, no start lock and no forced
    // removal. A script that is merely offline can still be downloaded.
    m_download->setEnabled(!busy && !startLocked && !script.isForceOffline);

    // Updating is tested before the missing package, so a script that is not yet downloaded shows
    // its progress while the package arrives. In any other status a missing package wins, even
    // over running.
    if (const auto* updating = std::get_if<UpdatingStatus>(&current)) {
        m_progress->setStatus(*updating);
        showBody(Body::Updating);
    } else if (needsDownload) {
        showBody(Body::NeedsDownload);
    } else if (holds<StoppingStatus>(current)) {
        m_busyText->setText(QStringLiteral("停止中..."));
        showBody(Body::Busy);
    } else if (holds<RunningStatus>(current)) {
        showBody(Body::Running);
    } else if (holds<StartingStatus>(current)) {
        m_busyText->setText(QStringLiteral("启动中..."));
        showBody(Body::Busy);
    } else {
        // Idle, stopped and deleting end up here. A downloaded script being deleted therefore
        // still shows its validity, with start and delete disabled further down.
        m_validity->setText(validityText(script));
        // Forced removal is tested first, so a script with both flags gets the stricter text. With
        // neither flag the old text stays in the label, which is then hidden.
        if (script.isForceOffline)
            m_offlineNote->setText(QStringLiteral("辅助已被强制下架，无法启动。"));
        else if (script.isOffline)
            m_offlineNote->setText(QStringLiteral("辅助已下架，可继续使用但无法续订。"));
        m_offlineNote->setVisible(script.isForceOffline || script.isOffline);
        showBody(Body::Validity);
    }

    const QColor muted = Theme::instance().colors().secondaryText;
    if (holds<StartingStatus>(current)) {
        m_start->setContent(loaderIcon(muted), QStringLiteral("启动中"), CardButton::Look::Primary);
        m_start->setEnabled(false);
    } else if (holds<RunningStatus>(current)) {
        // While running, the button keeps the normal play icon and label and is just disabled; the
        // running page tells the state.
        m_start->setContent(LucideIcons::play(16), QStringLiteral("启动"), CardButton::Look::Primary);
        m_start->setEnabled(false);
    } else if (holds<StoppingStatus>(current)) {
        m_start->setContent(loaderIcon(muted), QStringLiteral("停止中..."), CardButton::Look::Primary);
        m_start->setEnabled(false);
    } else if (holds<UpdatingStatus>(current)) {
        m_start->setContent(loaderIcon(muted), QStringLiteral("🔄 更新中,请稍候..."),
                            CardButton::Look::Primary);
        m_start->setEnabled(false);
    } else {
        m_start->setContent(LucideIcons::play(16), QStringLiteral("启动"), CardButton::Look::Primary);
        // Plain offline does not block a start, in line with the tooltip below; forced removal
        // does.
        m_start->setEnabled(!startLocked && !script.isForceOffline && !holds<DeletingStatus>(current));
    }
    // The empty string in the last case clears a tooltip left by the script bound before.
    m_start->setToolTip(script.isForceOffline ? QStringLiteral("该辅助已被强制下架")
                        : script.isOffline    ? QStringLiteral("可运行但无法续订")
                                              : QString());
    // Running, starting and stopping do not disable deletion here; the lock, a deletion under way
    // and an update do.
    m_delete->setEnabled(!deleteLocked && !holds<DeletingStatus>(current) && !holds<UpdatingStatus>(current));
}

// Reads the labels as last bound and computes nothing anew. The validity prefix is added again
// because it sits in a separate label, giving for example "有效期:永久有效".
QString MyAssistCard::statusText() const {
    switch (m_bodyKind) {
    case Body::NeedsDownload:
        return m_downloadText->text();
    case Body::Updating:
        return m_progress->headline();
    case Body::Busy:
        return m_busyText->text();
    case Body::Running:
        return m_runningText->text();
    case Body::Validity:
        return QStringLiteral("有效期:") + m_validity->text();
    }
    return QString();
}

void MyAssistCard::applyTheme() {
    AssistCardBase::applyTheme();
    // The labels used below are created after the stack, so without a stack there is nothing here
    // to style yet.
    if (!m_stack)
        return;
    const ThemeColors& c = Theme::instance().colors();
    m_downloadIcon->setPixmap(LucideIcons::render(LucideIcons::alertTriangle(16), 16, ThemeColors::warning));
    m_downloadText->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(cssColor(ThemeColors::warning)));
    // A radius of 5 px on the fixed 10 × 10 label turns the square into a circle; change both
    // together.
    m_runningDot->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 5px;").arg(cssColor(ThemeColors::success)));
    m_runningText->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(cssColor(ThemeColors::success)));
    m_busyText->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(cssColor(c.secondaryText)));
    m_clock->setPixmap(LucideIcons::render(LucideIcons::clock(c.secondaryText, 14), 14, c.secondaryText));
    m_validity->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(cssColor(c.text)));
    m_offlineNote->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(ThemeColors::warning)));
}

} // namespace tarnwick
