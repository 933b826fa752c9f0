/*
 * Offers the crash reports of earlier runs and sends them once the user has seen their content.
 * CrashReportPrompt waits for a signed-in session, opens a single dialog and then deletes itself.
 * The dialog moves from the offer to a preview, and confirming there sends the files one after
 * another in a coroutine. m_files holds what is still unsent and shrinks on the way, so a failed
 * run can be continued, while m_sending keeps discarding and a second send out of a running one.
 */
#include "ui/dialogs/CrashReportDialog.h"

#include "accounts/Auth.h"
#include "feedback/CrashReportSender.h"
#include "ui/kit/ErrorBanner.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwick {

namespace {
constexpr int kCardWidth = 560;
const QString kConfirm = QStringLiteral("确认发送");
} // namespace

CrashReportDialog::CrashReportDialog(QWidget* host, FeedbackApiService& api, CrashReports reports,
                                     QStringList files)
    : OverlayDialog(host, kCardWidth)
    , m_api(api)
    , m_reports(std::move(reports))
    , m_files(std::move(files)) {
    setObjectName(QStringLiteral("CrashReportDialog"));
    addHeader(LucideIcons::alertTriangle(20), QStringLiteral("星梭工坊上次意外退出"), true);

    m_offer = new QWidget(card());
    auto* offerLayout = new QVBoxLayout(m_offer);
    offerLayout->setContentsMargins(0, 0, 0, 0);
    offerLayout->setSpacing(10);
    QString lead = QStringLiteral("上次运行时星梭工坊意外退出，本机留下了");
    // The count is spelled out only above one: three files give " 3 份崩溃报告。", a single one gives
    // "一份崩溃报告。". An empty list would also read as one report, so the dialog must be opened with at
    // least one file, as CrashReportPrompt does.
    lead += m_files.size() > 1 ? QStringLiteral(" %1 份崩溃报告。").arg(m_files.size())
                               : QStringLiteral("一份崩溃报告。");
    lead += QStringLiteral("发送给我们，可以帮助尽快找到并修复问题。");
    auto* leadLabel = new QLabel(lead, m_offer);
    leadLabel->setWordWrap(true);
    offerLayout->addWidget(leadLabel);
    auto* privacy = new QLabel(QStringLiteral("报告只记录出错的位置、版本和已加载的程序模块，不含账号、密码、"
                                              "内存内容或您的文件；发送前会先给您看完整内容。"),
                               m_offer);
    privacy->setProperty("role", "secondary");
    privacy->setWordWrap(true);
    offerLayout->addWidget(privacy);
    body()->addWidget(m_offer);

    m_review = new QWidget(card());
    auto* reviewLayout = new QVBoxLayout(m_review);
    reviewLayout->setContentsMargins(0, 0, 0, 0);
    reviewLayout->setSpacing(8);
    auto* reviewLabel = new QLabel(QStringLiteral("将发送以下内容："), m_review);
    reviewLabel->setProperty("role", "fieldLabel");
    reviewLayout->addWidget(reviewLabel);
    m_preview = new QPlainTextEdit(m_review);
    m_preview->setObjectName(QStringLiteral("CrashReportPreview"));
    m_preview->setAccessibleName(QStringLiteral("报告内容"));
    m_preview->setReadOnly(true);
    m_preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_preview->setMinimumHeight(260);
    reviewLayout->addWidget(m_preview);
    m_error = new ErrorBanner(m_review);
    m_error->hide();
    reviewLayout->addWidget(m_error);
    body()->addWidget(m_review);
    m_review->hide();

    auto* row = addButtonRow();
    m_discard = addButton(row, QStringLiteral("不发送"), false);
    m_send = addButton(row, QStringLiteral("发送报告"), true);
    m_confirm = addButton(row, kConfirm, true);
    m_confirm->setAccessibleName(kConfirm);
    m_confirm->hide();
    // Needs m_preview to exist. The direct call sets the first look, and the connection below
    // repeats it on each theme change.
    restyle();
    connect(&Theme::instance(), &Theme::changed, this, &CrashReportDialog::restyle);
    connect(m_discard, &QPushButton::clicked, this, &CrashReportDialog::discard);
    connect(m_send, &QPushButton::clicked, this, &CrashReportDialog::showPreview);
    // The returned task is dropped. A QCoro task starts at once and runs on without its handle,
    // even past the end of the dialog, which is why sendAll() watches for that itself.
    connect(m_confirm, &QPushButton::clicked, this, [this] { sendAll(); });
}

// The colours are written into the style sheet as literal text, so it has to be built anew when
// the theme changes.
void CrashReportDialog::restyle() {
    const ThemeColors& colors = Theme::instance().colors();
    m_preview->setStyleSheet(QStringLiteral("QPlainTextEdit#CrashReportPreview { background: %1; color: %2;"
                                            " border: 1px solid %3; border-radius: 8px; padding: 4px 6px; }")
                                 .arg(LucideIcons::colorText(colors.fieldFill),
                                      LucideIcons::colorText(colors.text),
                                      LucideIcons::colorText(colors.border)));
}

void CrashReportDialog::showPreview() {
    QStringList texts;
    for (const QString& file : std::as_const(m_files)) {
        // The same call supplies the payload in sendAll(), so preview and upload come from one
        // source. A file without sendable text is left out here but stays in m_files, and
        // sendAll() later removes it unsent.
        const std::optional<QByteArray> text = CrashReportSender::sendableText(file);
        if (!text)
            continue;
        QString shown = QString::fromUtf8(*text);
        // The file name heading exists only in the preview and is not sent. It depends on the
        // number of files, not of readable ones: with two files of which one yields no text, the
        // other still gets its heading.
        if (m_files.size() > 1)
            shown.prepend(QStringLiteral("———— %1 ————\n").arg(QFileInfo(file).fileName()));
        texts << shown;
    }
    m_preview->setPlainText(texts.join(QLatin1Char('\n')));
    m_offer->hide();
    m_send->hide();
    m_review->show();
    m_confirm->show();
    m_confirm->setFocus();
}

void CrashReportDialog::discard() {
    // While a send is running, its loop is still reading and removing these files.
    if (m_sending)
        return;
    // After a partly failed send this covers just the reports that are left, since those already
    // sent were taken out of m_files.
    for (const QString& file : std::as_const(m_files))
        m_reports.remove(file);
    done(0);
}

QCoro::Task<void> CrashReportDialog::sendAll() {
    if (m_sending)
        co_return;
    // The dialog can be destroyed while the coroutine is suspended in co_await. After each
    // resumption self must be tested before a member is touched; until then only locals may be
    // used.
    QPointer<CrashReportDialog> self(this);
    m_sending = true;
    m_error->hide();
    m_confirm->setEnabled(false);
    m_discard->setEnabled(false);
    m_confirm->setText(QStringLiteral("正在发送..."));
    CrashReportSender sender(m_api);
    // Locals: a report the server has taken is deleted even when the dialog went meanwhile.
    const CrashReports reports = m_reports;
    // The loop also needs its own copy because m_files loses an entry on each pass.
    const QStringList files = m_files;
    std::optional<Failure> failure;
    for (const QString& file : files) {
        std::optional<QByteArray> text = CrashReportSender::sendableText(file);
        if (text) {
            QByteArray payload = std::move(*text);
            const Result<FeedbackSubmissionResponse> sent = co_await sender.send(std::move(payload));
            // Leaving before remove() keeps this report and those after it. With files a, b and c,
            // where a is sent and b fails, m_files is left with b and c, and the next confirmation
            // starts at b.
            if (sent.isFailure()) {
                failure = sent.failure();
                break;
            }
        }
        // Sent, or nothing left to send: either way it is not offered again.
        reports.remove(file);
        // Tested only after the removal, so a report that was accepted is deleted in any case. The
        // remaining files then stay on disk.
        if (!self)
            co_return;
        m_files.removeOne(file);
    }
    // Needed besides the test in the loop, because the break on failure skips that one.
    if (!self)
        co_return;
    m_sending = false;
    if (!failure) {
        ToastHelper::showSuccess(QStringLiteral("✓ 崩溃报告已发送，感谢您的反馈"));
        done(1);
        co_return;
    }
    m_error->setMessage(QStringLiteral("发送失败：") + failure->message());
    m_error->show();
    // Undoes the sending state so the user can try again or discard what is left.
    m_confirm->setText(kConfirm);
    m_confirm->setEnabled(true);
    m_discard->setEnabled(true);
}

CrashReportPrompt::CrashReportPrompt(QWidget* window, Auth* auth, FeedbackApiService* api,
                                     CrashReports reports)
    : QObject(window)
    , m_window(window)
    , m_auth(auth)
    , m_api(api)
    , m_reports(std::move(reports)) {}

// Does nothing if an argument is missing. Tidying comes before the listing, so the decision to
// create a prompt rests on the reports that survive it. The prompt is a child of the window and is
// destroyed with it at the latest.
void CrashReportPrompt::start(QWidget* window, Auth* auth, FeedbackApiService* api,
                              const QString& crashesDir) {
    if (!window || !auth || !api || crashesDir.isEmpty())
        return;
    CrashReports reports(crashesDir);
    reports.tidy(QCoreApplication::applicationPid());
    if (reports.reports().isEmpty())
        return;
    auto* prompt = new CrashReportPrompt(window, auth, api, std::move(reports));
    connect(auth, &Auth::changed, prompt, &CrashReportPrompt::offerWhenSignedIn);
    // Called directly as well, for a session that is already signed in and may not signal another
    // change.
    prompt->offerWhenSignedIn();
}

void CrashReportPrompt::offerWhenSignedIn() {
    if (!m_auth || !m_auth->state().isAuthenticated())
        return;
    // From here on further auth changes are ignored; otherwise each could schedule another dialog.
    disconnect(m_auth, nullptr, this, nullptr);
    // After the page change that signing in brings, so the dialog sits over the page the user sees.
    QTimer::singleShot(0, this, [this] {
        // Listed afresh, because time may have passed since start(). The dialog gets its own copy
        // of m_reports and the file list, so the prompt can go right after opening it.
        const QStringList files = m_reports.reports();
        if (m_window && !files.isEmpty())
            (new CrashReportDialog(m_window, *m_api, m_reports, files))->open();
        deleteLater();
    });
}

} // namespace tarnwick
