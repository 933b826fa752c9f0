/*
 * Builds the feedback form and carries a report from the first edit to being sent or given up. The
 * constructor lays out the widgets, restores the draft, then styles and renders once; later edits
 * go through saveDraft(), and changes of the submission state come back through render(). submit()
 * and cancel() are coroutines that refuse to start while a submission is busy and check after
 * waiting that the page still exists. Two flags hold back draft writes: m_restoring while stored
 * values are put into the widgets, m_submitted once a report has been accepted.
 */
#include "ui/pages/feedback/FeedbackPage.h"

#include "analytics/AnalyticsService.h"
#include "core/AppLogFile.h"
#include "core/SignalAwait.h"
#include "feedback/FeedbackDraft.h"
#include "feedback/FeedbackServices.h"
#include "feedback/FeedbackSubmitNotifier.h"
#include "ui/account/AccountIcons.h"
#include "ui/kit/AppDropDown.h"
#include "ui/kit/ErrorBanner.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/OverlayDialog.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/feedback/FeedbackScreenshotPicker.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/Navigator.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("role", "fieldLabel");
    return label;
}

// "确认放弃填写？": true when the user leaves.
QCoro::Task<bool> confirmLeave(QWidget* host) {
    auto* dialog = new OverlayDialog(host, 380);
    dialog->setObjectName(QStringLiteral("FeedbackCancelDialog"));
    dialog->addHeader(LucideIcons::alertTriangle(20), QStringLiteral("确认放弃填写？"), false);
    auto* text = new QLabel(QStringLiteral("草稿将保留，下次进入页面时可恢复。"), dialog->card());
    text->setProperty("role", "secondary");
    text->setWordWrap(true);
    dialog->body()->addWidget(text);
    QHBoxLayout* row = dialog->addButtonRow();
    QPushButton* stay = dialog->addButton(row, QStringLiteral("继续填写"), false);
    QPushButton* leave = dialog->addButton(row, QStringLiteral("放弃"), true);
    // The buttons end the dialog with 0 for staying and 1 for leaving. The comparison after the
    // wait relies on the same two codes.
    QObject::connect(stay, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
    QObject::connect(leave, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
    dialog->open();
    // An empty result counts as 0, so only an explicit 1 makes the caller leave the page.
    const auto result = co_await awaitSignal(dialog, &OverlayDialog::finished);
    co_return result.value_or(0) == 1;
}

// The returned text is also what showBanner() searches when it decides about the retry button, so
// a change of wording here can change that button too. Kinds without a case of their own get the
// prefix "提交失败：" before their message.
QString failureText(const Failure& failure) {
    switch (failure.kind()) {
    case FailureKind::FeedbackEndpointNotReady:
    case FailureKind::FeedbackRequest:
        return failure.message();
    case FailureKind::FeedbackNetwork:
        return QStringLiteral("提交失败，请检查网络连接");
    default:
        return QStringLiteral("提交失败：") + failure.message();
    }
}

} // namespace

// The order of the steps matters. buildForm() creates m_retry, which is connected further down,
// and render() and restyle() touch widgets of the header, the form and the bottom bar, so they run
// after all three exist.
FeedbackPage::FeedbackPage(AppContext& context, FeedbackServices& services, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_services(services)
    , m_draftKey(services.drafts().draftKey()) {
    setObjectName(QStringLiteral("PageBackground"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // App bar with the back arrow.
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("FeedbackAppBar"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 10, 24, 10);
    auto* back = new QToolButton(header);
    back->setObjectName(QStringLiteral("FeedbackBack"));
    back->setProperty("role", "chrome");
    back->setIconSize(QSize(20, 20));
    back->setFixedSize(32, 32);
    back->setToolTip(QStringLiteral("返回"));
    back->setAccessibleName(QStringLiteral("返回"));
    connect(back, &QToolButton::clicked, this, [this] { cancel(); });
    headerRow->addWidget(back);
    auto* title = new QLabel(QStringLiteral("意见反馈"), header);
    title->setProperty("role", "heading");
    headerRow->addWidget(title);
    headerRow->addStretch();
    outer->addWidget(header);

    // The scrolling form, with the error banner above it.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent because setWidget() hands its ownership to the scroll area.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("PageBackground"));
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    buildForm(content);

    // Bottom bar: progress, "取消", "提交".
    auto* bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("FeedbackBottomBar"));
    bottom->setAttribute(Qt::WA_StyledBackground);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(32, 12, 32, 12);
    bottomRow->setSpacing(12);
    m_progress = new QWidget(bottom);
    auto* progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(8);
    progressRow->addWidget(new Spinner(m_progress, 16));
    m_progressText = new QLabel(m_progress);
    m_progressText->setObjectName(QStringLiteral("FeedbackProgress"));
    m_progressText->setProperty("role", "secondary");
    progressRow->addWidget(m_progressText);
    bottomRow->addWidget(m_progress);
    // The stretch keeps the two buttons at the right edge whether the progress row is shown or
    // hidden.
    bottomRow->addStretch();
    m_cancel = new QPushButton(QStringLiteral("取消"), bottom);
    m_cancel->setProperty("role", "secondary");
    m_cancel->setMinimumWidth(96);
    m_submit = new QPushButton(QStringLiteral("提交"), bottom);
    m_submit->setAccessibleName(QStringLiteral("提交"));
    m_submit->setProperty("role", "primary");
    m_submit->setMinimumWidth(96);
    // A child of the button but in no layout, so render() has to centre it by hand.
    m_submitSpinner = new Spinner(m_submit, 18, Qt::white);
    bottomRow->addWidget(m_cancel);
    bottomRow->addWidget(m_submit);
    outer->addWidget(bottom);

    // QCoro tasks start at once and run on after the returned object is dropped, so these slots
    // need not keep it.
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    connect(m_retry, &QPushButton::clicked, this, [this] { submit(); });
    // The page has no busy flag of its own. It reads the notifier's state on each change, so the
    // form locks and unlocks with the submission whichever page started it.
    connect(&m_services.notifier(), &FeedbackSubmitNotifier::changed, this, &FeedbackPage::render);
    connect(&Theme::instance(), &Theme::changed, this, &FeedbackPage::restyle);

    AnalyticsService::reportEvent(QStringLiteral("feedback_view"));
    restoreDraft();
    // The theme and the submission state may have been set long before this page connected to
    // their signals, so both are applied once by hand. A page opened during a running submission
    // therefore starts locked.
    restyle();
    render();
}

// The child widgets are destroyed later, by the QWidget destructor, so saveDraft() can still read
// them here. The services are held by reference and must outlive the page for the same reason.
FeedbackPage::~FeedbackPage() {
    if (!m_submitted)
        saveDraft();
}

void FeedbackPage::buildForm(QWidget* content) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 20, 32, 20);
    column->setSpacing(16);

    m_bannerRow = new QFrame(content);
    auto* bannerLayout = new QHBoxLayout(m_bannerRow);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    bannerLayout->setSpacing(12);
    m_banner = new ErrorBanner(m_bannerRow);
    bannerLayout->addWidget(m_banner, 1);
    m_retry = new QPushButton(QStringLiteral("重试"), m_bannerRow);
    m_retry->setProperty("role", "secondary");
    bannerLayout->addWidget(m_retry, 0, Qt::AlignVCenter);
    // Whether this row is hidden is the banner's state: bannerText() reads it, and clearBanner()
    // and showBanner() change it.
    m_bannerRow->hide();
    column->addWidget(m_bannerRow);

    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("FormCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(24, 20, 24, 24);
    form->setSpacing(10);

    form->addWidget(fieldLabel(QStringLiteral("问题类型 *"), card));
    m_issueType = new AppDropDown(card);
    m_issueType->setObjectName(QStringLiteral("FeedbackIssueType"));
    m_issueType->setAccessibleName(QStringLiteral("问题类型"));
    m_issueType->setPlaceholder(QStringLiteral("请选择问题类型"));
    m_issueType->setMaximumWidth(360);
    // Each item carries the enum as an int. issueType() casts that number back and restoreDraft()
    // selects by it, so all three must use the same conversion.
    QList<DropdownItem> items;
    for (FeedbackIssueType type : FeedbackIssueTypes::all())
        items << DropdownItem{int(type), FeedbackIssueTypes::label(type)};
    m_issueType->setItems(items);
    m_issueType->setOnChanged([this](const QVariant&) {
        clearBanner();
        saveDraft();
    });
    form->addWidget(m_issueType);
    form->addSpacing(6);

    form->addWidget(fieldLabel(QStringLiteral("问题描述 *"), card));
    m_description = new QPlainTextEdit(card);
    m_description->setObjectName(QStringLiteral("FeedbackDescription"));
    m_description->setAccessibleName(QStringLiteral("问题描述"));
    m_description->setPlaceholderText(QStringLiteral("请描述遇到的问题..."));
    // Otherwise Tab would insert a tab character and keyboard users could not move on to the next
    // field.
    m_description->setTabChangesFocus(true);
    // Five lines of text.
    const int lineHeight = m_description->fontMetrics().lineSpacing();
    // The extra 24 pixels leave room for the padding and border set in restyle() and for the
    // document's own margin. With a line spacing of 17 the field is 17 * 5 + 24 = 109 pixels high.
    m_description->setFixedHeight(lineHeight * 5 + 24);
    form->addWidget(m_description);
    m_counter = new QLabel(card);
    m_counter->setObjectName(QStringLiteral("FeedbackCounter"));
    m_counter->setProperty("role", "hint");
    m_counter->setAlignment(Qt::AlignRight);
    form->addWidget(m_counter);
    // The length is cut first, so the counter and the draft see the final text: a paste that makes
    // 520 characters ends as "500/500". During a restore the counter still follows the text, but
    // nothing is saved.
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        limitDescription();
        m_counter->setText(
            QStringLiteral("%1/%2").arg(m_description->toPlainText().size()).arg(kMaxDescription));
        if (!m_restoring) {
            clearBanner();
            saveDraft();
        }
    });
    // An empty editor has sent no textChanged yet, so the counter needs a starting value.
    m_counter->setText(QStringLiteral("0/%1").arg(kMaxDescription));

    form->addWidget(fieldLabel(QStringLiteral("发生频率 *"), card));
    auto* radios = new QHBoxLayout;
    radios->setSpacing(24);
    m_frequency = new QButtonGroup(this);
    for (FeedbackFrequency frequency : FeedbackFrequencies::all()) {
        auto* radio = new QRadioButton(FeedbackFrequencies::label(frequency), card);
        radio->setCursor(Qt::PointingHandCursor);
        // The enum's number is the button id, which lets frequency() cast checkedId() back. The
        // numbers must not be negative, because QButtonGroup uses -1 for "none checked".
        m_frequency->addButton(radio, int(frequency));
        radios->addWidget(radio);
    }
    radios->addStretch();
    form->addLayout(radios);
    // idClicked comes from clicks, not from setChecked(), so restoring a draft does not run this
    // slot.
    connect(m_frequency, &QButtonGroup::idClicked, this, [this](int) {
        clearBanner();
        saveDraft();
    });
    form->addSpacing(6);

    m_picker = new FeedbackScreenshotPicker(card);
    // The picker emits this when files are added or removed, but not from setPaths(), so filling
    // it from a draft does not write the draft back.
    connect(m_picker, &FeedbackScreenshotPicker::pathsChanged, this, [this] { saveDraft(); });
    form->addWidget(m_picker);
    form->addSpacing(6);

    m_attachLog = new QCheckBox(QStringLiteral("附带运行日志"), card);
    m_attachLog->setObjectName(QStringLiteral("FeedbackAttachLog"));
    // The choice is not part of the draft, so the box is ticked again each time the page opens.
    m_attachLog->setChecked(true);
    m_attachLog->setCursor(Qt::PointingHandCursor);
    form->addWidget(m_attachLog, 0, Qt::AlignLeft);
    auto* logNote = new QLabel(
        QStringLiteral("日志只记录客户端的运行过程，账号、密码、令牌和验证码已去除，帮助我们更快定位问题。"),
        card);
    logNote->setProperty("role", "hint");
    logNote->setWordWrap(true);
    form->addWidget(logNote);

    column->addWidget(card);
    column->addStretch();
}

// Cuts the text to the first kMaxDescription characters, counted in UTF-16 units as QString does,
// so many emoji count as two. Shorter text is left untouched, which keeps the editor's undo
// history during normal typing.
void FeedbackPage::limitDescription() {
    const QString text = m_description->toPlainText();
    if (text.size() <= kMaxDescription)
        return;
    QTextCursor cursor = m_description->textCursor();
    // setPlainText() moves the cursor to the start, so its place is remembered and capped at the
    // new end: with 520 characters, a cursor at 520 goes to 500 and one at 10 stays at 10.
    const int position = qMin(cursor.position(), kMaxDescription);
    // The replacement would emit textChanged again and re-enter the handler that called this
    // method.
    const QSignalBlocker block(m_description);
    m_description->setPlainText(text.left(kMaxDescription));
    cursor = m_description->textCursor();
    cursor.setPosition(position);
    m_description->setTextCursor(cursor);
}

void FeedbackPage::restoreDraft() {
    const std::optional<FeedbackDraft> draft = m_services.drafts().loadDraft();
    if (!draft)
        return;
    // Filling the description triggers its change handler. Without this flag that handler would
    // save a draft before the screenshots are back in the picker, overwriting the stored list with
    // an empty one.
    m_restoring = true;
    if (draft->issueType)
        m_issueType->setSelectedValue(int(*draft->issueType));
    // button() returns null for an id that has no radio button, so a stored value the form does
    // not offer leaves the group unchecked.
    if (draft->frequency)
        if (QAbstractButton* radio = m_frequency->button(int(*draft->frequency)))
            radio->setChecked(true);
    // Text that is already in the editor wins over the stored description.
    if (m_description->toPlainText().isEmpty())
        m_description->setPlainText(draft->description);
    // setPaths() drops files that no longer exist, so the picker may show fewer screenshots than
    // the draft lists.
    m_picker->setPaths(draft->screenshotLocalPaths);
    m_restoring = false;
}

// Writes the whole form each time, not just the changed field. Unset choices are stored as empty
// optionals and the description is stored untrimmed, so an incomplete form comes back as it was
// left. After a successful send nothing is written, or the finished report would return as a
// draft.
void FeedbackPage::saveDraft() {
    if (m_restoring || m_submitted)
        return;
    FeedbackDraft draft;
    draft.issueType = issueType();
    draft.description = m_description->toPlainText();
    draft.frequency = frequency();
    draft.screenshotLocalPaths = m_picker->paths();
    draft.updatedAt = m_services.clock().nowMs();
    m_services.drafts().saveDraft(draft, m_draftKey);
}

std::optional<FeedbackIssueType> FeedbackPage::issueType() const {
    const std::optional<QVariant> value = m_issueType->selectedValue();
    if (!value)
        return std::nullopt;
    return FeedbackIssueType(value->toInt());
}

std::optional<FeedbackFrequency> FeedbackPage::frequency() const {
    // checkedId() is -1 while no radio button is checked.
    const int id = m_frequency->checkedId();
    if (id < 0)
        return std::nullopt;
    return FeedbackFrequency(id);
}

QString FeedbackPage::bannerText() const {
    // isHidden() tells whether the row itself was hidden. isVisible() would also be false whenever
    // the page or one of its parents is not on screen.
    return m_bannerRow->isHidden() ? QString() : m_banner->message();
}

void FeedbackPage::clearBanner() {
    m_banner->setMessage(QString());
    m_bannerRow->hide();
}

void FeedbackPage::showBanner(const QString& text) {
    m_banner->setMessage(text);
    // The button's visibility hangs on the wording: a text containing "暂未开通" hides it, while
    // others, including the validation messages, leave it shown. Messages for a service that is
    // not open yet must keep this phrase.
    m_retry->setVisible(!text.contains(QStringLiteral("暂未开通")));
    m_bannerRow->show();
}

// Checks the fields in the order they appear on the form and stops at the first problem, so one
// message is shown at a time. Nothing is sent until all the checks pass.
QCoro::Task<> FeedbackPage::submit() {
    if (m_services.notifier().state().isBusy())
        co_return;
    // Trimming makes a description of spaces and line breaks count as empty. The trimmed text is
    // what gets sent and counted, while the draft keeps the text as typed.
    const QString description = m_description->toPlainText().trimmed();
    const std::optional<FeedbackIssueType> type = issueType();
    const std::optional<FeedbackFrequency> often = frequency();
    if (!type) {
        showBanner(QStringLiteral("请选择问题类型"));
        co_return;
    }
    if (description.isEmpty()) {
        showBanner(QStringLiteral("请填写问题描述"));
        co_return;
    }
    // The editor already cuts at this limit. The number in the message is written out, so it must
    // be changed together with kMaxDescription.
    if (description.size() > kMaxDescription) {
        showBanner(QStringLiteral("问题描述不能超过 500 字"));
        co_return;
    }
    if (!often) {
        showBanner(QStringLiteral("请选择发生频率"));
        co_return;
    }
    clearBanner();
    // Written now, so a report that fails (or a client that ends meanwhile) keeps what was typed.
    saveDraft();
    const QStringList screenshots = m_picker->paths();
    // An empty path stands for a report without a log.
    const QString logFile = m_attachLog->isChecked() ? AppLogFile::currentFile() : QString();
    // Becomes null when the page is destroyed, which can happen while the submission is awaited.
    QPointer<FeedbackPage> self(this);
    FeedbackSubmitNotifier& notifier = m_services.notifier();
    const std::optional<FeedbackSubmissionResponse> response =
        co_await notifier.submit(description, *often, *type, screenshots, logFile);
    // With the page gone no member may be touched, so this check must stay directly after the
    // wait.
    if (!self)
        co_return;
    // The draft saved before sending stays in place here. If the state holds no failure either,
    // the page returns to its editable form without a message.
    if (!response) {
        if (const std::optional<Failure>& failure = notifier.state().failure)
            showBanner(failureText(*failure));
        co_return;
    }
    // Set before closePage(), because closing can destroy the page and its destructor would
    // otherwise save the draft again.
    m_submitted = true;
    // Only the type and two counts are reported, not the text. word_count is the number of
    // characters in the trimmed description, not of words.
    AnalyticsService::reportEvent(QStringLiteral("feedback_submit"),
                                  {{QStringLiteral("issue_type"), FeedbackIssueTypes::wireValue(*type)},
                                   {QStringLiteral("word_count"), int(description.size())},
                                   {QStringLiteral("screenshot_count"), int(screenshots.size())}});
    ToastHelper::showSuccess(QStringLiteral("✓ 反馈提交成功！反馈 ID：") + response->feedbackId);
    closePage();
}

QCoro::Task<> FeedbackPage::cancel() {
    if (m_services.notifier().state().isBusy())
        co_return;
    QPointer<FeedbackPage> self(this);
    // The dialog is hosted by the main window when the context has one, otherwise by the window
    // that contains this page.
    QWidget* host = m_context.window ? static_cast<QWidget*>(m_context.window) : window();
    const bool leave = co_await confirmLeave(host);
    // The page may have been destroyed while the question was open, so self is tested before
    // anything else is used.
    if (!self || !leave)
        co_return;
    const std::optional<FeedbackIssueType> type = issueType();
    AnalyticsService::reportEvent(
        QStringLiteral("feedback_cancel"),
        {{QStringLiteral("issue_type"),
          type ? FeedbackIssueTypes::wireValue(*type) : QStringLiteral("unset")},
         {QStringLiteral("word_count"), int(m_description->toPlainText().trimmed().size())},
         {QStringLiteral("screenshot_count"), int(m_picker->paths().size())}});
    // m_submitted is still false, so the destructor writes the draft once more.
    closePage();
}

// Without a navigator the page simply stays open. Both callers make this their last step, since
// navigation may end the page's life.
void FeedbackPage::closePage() {
    Navigator* navigator = m_context.navigator ? m_context.navigator : Navigator::of(this);
    if (!navigator)
        return;
    // When pop() returns false the "/scripts" page takes this one's place, so closing still leads
    // somewhere.
    if (!navigator->pop())
        navigator->replace(QStringLiteral("/scripts"));
}

// Sets every control from the notifier's state alone, so it can run at any time and as often as
// needed.
void FeedbackPage::render() {
    const FeedbackSubmissionState& state = m_services.notifier().state();
    const bool busy = state.isBusy();
    m_issueType->setEnabled(!busy);
    m_description->setReadOnly(busy);
    m_description->setEnabled(!busy);
    for (QAbstractButton* radio : m_frequency->buttons())
        radio->setEnabled(!busy);
    m_picker->setEnabled(!busy);
    m_attachLog->setEnabled(!busy);
    m_cancel->setEnabled(!busy);
    m_submit->setEnabled(!busy);
    m_retry->setEnabled(!busy);
    // The label gives way to the spinner, which is centred on the button: an 18 pixel spinner on a
    // 96 pixel button starts at (96 - 18) / 2 = 39.
    m_submit->setText(busy ? QString() : QStringLiteral("提交"));
    m_submitSpinner->setVisible(busy);
    m_submitSpinner->move((m_submit->width() - m_submitSpinner->width()) / 2,
                          (m_submit->height() - m_submitSpinner->height()) / 2);
    QString progress;
    // uploaded counts finished files, so the one in progress is uploaded + 1: with 1 of 3 done the
    // text says 2/3. qMin keeps it at 3/3 once all are done.
    if (state.kind == FeedbackSubmissionState::Kind::uploading) {
        progress = state.uploadingLog ? QStringLiteral("正在上传运行日志…")
                                      : QStringLiteral("正在上传截图 %1/%2…")
                                            .arg(qMin(state.uploaded + 1, state.total))
                                            .arg(state.total);
    } else if (state.kind == FeedbackSubmissionState::Kind::submitting) {
        progress = QStringLiteral("正在提交反馈…");
    }
    m_progressText->setText(progress);
    m_progress->setVisible(!progress.isEmpty());
}

void FeedbackPage::restyle() {
    const ThemeColors& colors = Theme::instance().colors();
    // The radio indicator keeps its outer size when checked: 14 + 2 * 1 = 16 pixels unchecked and
    // 6 + 2 * 5 = 16 checked, so the label does not shift. The radius of 8 is half of that, which
    // makes it round.
    setStyleSheet(
        QStringLiteral("#FeedbackAppBar, #FeedbackBottomBar { background: %1; }"
                       "#FeedbackAppBar { border-bottom: 1px solid %2; }"
                       "#FeedbackBottomBar { border-top: 1px solid %2; }"
                       "QPlainTextEdit#FeedbackDescription { background: %3; border: 1px solid %2;"
                       " border-radius: 8px; padding: 6px 8px; font-size: 14px; color: %4; }"
                       "QPlainTextEdit#FeedbackDescription:focus { border-color: #FF8F00; }"
                       "QRadioButton { color: %4; font-size: 14px; spacing: 6px; }"
                       "QRadioButton::indicator { width: 14px; height: 14px; border-radius: 8px;"
                       " border: 1px solid %2; background: %3; }"
                       "QRadioButton::indicator:hover { border-color: #FF8F00; }"
                       "QRadioButton::indicator:checked { border: 5px solid #FF8F00; width: 6px; height: 6px;"
                       " background: #FFFFFF; }"
                       "QCheckBox#FeedbackAttachLog { color: %4; font-size: 14px; }")
            .arg(LucideIcons::colorText(colors.surface), LucideIcons::colorText(colors.border),
                 LucideIcons::colorText(colors.fieldFill), LucideIcons::colorText(colors.text)));
    // The icon is drawn in a fixed colour, so a theme change needs a new one. The lookup depends
    // on the object name given in the constructor.
    if (auto* back = findChild<QToolButton*>(QStringLiteral("FeedbackBack")))
        back->setIcon(LucideIcons::toIcon(AccountIcons::arrowLeft(20), 20, colors.secondaryText));
}

} // namespace tarnwick
