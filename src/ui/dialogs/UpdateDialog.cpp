/*
 * Presents one available update and follows its download and installation through the notifier's
 * state. The constructor creates the rows once, and refresh() shows, hides and relabels them
 * whenever the notifier reports a change. The primary button mostly just calls the notifier, and
 * the visible effect comes back through refresh(). Its label is chosen in refresh() and its action
 * in onPrimary(), so a change to the conditions in one needs the matching change in the other.
 * m_sawDownloaded holds the last download flag seen, which lets refresh() tell a download that has
 * just finished from one that was finished before.
 */
#include "ui/dialogs/UpdateDialog.h"

#include "core/DateFormatter.h"
#include "ui/dialogs/VersionDialog.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"
#include "ui/shell/AppShutdown.h"
#include "update/UpdateNotifier.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tarnwick {

namespace {
constexpr int kCardWidth = 420;
}

UpdateDialog::UpdateDialog(QWidget* host, UpdateNotifier& notifier, ClientVersionCheckResponse answer)
    : OverlayDialog(host, kCardWidth)
    , m_notifier(&notifier)
    , m_answer(std::move(answer)) {
    setObjectName(QStringLiteral("UpdateDialog"));
    const bool forced = m_answer.isForceUpdate;
    const QString title = forced ? QStringLiteral("需要更新")
                                 : QStringLiteral("发现新版本 ") + m_answer.latestVersion.value_or(QString());
    addHeader(LucideIcons::download(20), title, !forced);

    const QString notes = m_answer.releaseNotes.value_or(QString());
    // With no notes the box is not created and m_notesBox stays null, which applyTheme() has to
    // allow for.
    if (!notes.isEmpty()) {
        auto* notesLabel = new QLabel(QStringLiteral("更新说明："), card());
        notesLabel->setProperty("role", "fieldLabel");
        body()->addWidget(notesLabel);
        m_notesBox = new QFrame(card());
        // The style sheet in applyTheme() selects the box by this name, so the two must stay the
        // same. The same holds for "UpdateError" below.
        m_notesBox->setObjectName(QStringLiteral("UpdateNotes"));
        auto* notesLayout = new QVBoxLayout(m_notesBox);
        notesLayout->setContentsMargins(12, 10, 12, 10);
        auto* notesText = new QLabel(notes, m_notesBox);
        notesText->setWordWrap(true);
        notesText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        notesLayout->addWidget(notesText);
        body()->addWidget(m_notesBox);
    }

    auto* info = new QLabel(infoLine(m_answer, VersionDialog::displayVersion()), card());
    info->setObjectName(QStringLiteral("UpdateInfoLine"));
    info->setProperty("role", "secondary");
    info->setWordWrap(true);
    body()->addWidget(info);

    m_progressRow = new QWidget(card());
    auto* progressLayout = new QVBoxLayout(m_progressRow);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(6);
    m_progress = new QProgressBar(m_progressRow);
    m_progress->setObjectName(QStringLiteral("UpdateProgress"));
    // A thousand steps let the bar move by tenths of a percent, the precision of the label under
    // it.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);
    m_progress->setAccessibleName(QStringLiteral("下载进度"));
    progressLayout->addWidget(m_progress);
    auto* progressText = new QHBoxLayout;
    m_percent = new QLabel(m_progressRow);
    m_percent->setObjectName(QStringLiteral("UpdatePercent"));
    m_transfer = new QLabel(m_progressRow);
    m_transfer->setObjectName(QStringLiteral("UpdateTransfer"));
    m_transfer->setProperty("role", "secondary");
    progressText->addWidget(m_percent);
    progressText->addStretch();
    progressText->addWidget(m_transfer);
    progressLayout->addLayout(progressText);
    body()->addWidget(m_progressRow);

    m_installingRow = new QWidget(card());
    auto* installingLayout = new QHBoxLayout(m_installingRow);
    installingLayout->setContentsMargins(0, 0, 0, 0);
    installingLayout->addWidget(new Spinner(m_installingRow, 16));
    installingLayout->addWidget(new QLabel(QStringLiteral("正在安装，请稍候..."), m_installingRow), 1);
    body()->addWidget(m_installingRow);

    // A build installed by a package manager only tells of the new version.
    m_packageManagerNote =
        new QLabel(QStringLiteral("此版本由系统的软件包管理器更新，请通过软件包管理器安装新版本。"), card());
    m_packageManagerNote->setObjectName(QStringLiteral("UpdatePackageManagerNote"));
    m_packageManagerNote->setProperty("role", "secondary");
    m_packageManagerNote->setWordWrap(true);
    body()->addWidget(m_packageManagerNote);

    m_error = new QLabel(card());
    m_error->setObjectName(QStringLiteral("UpdateError"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body()->addWidget(m_error);

    auto* row = addButtonRow();
    m_skip = addButton(row, QStringLiteral("跳过此版本"), false);
    m_exit = addButton(row, QStringLiteral("退出"), false);
    m_primary = addButton(row, QStringLiteral("立即更新"), true);
    m_primary->setObjectName(QStringLiteral("UpdatePrimary"));
    // The notifier is told before the dialog finishes. The guard is needed because the QPointer
    // turns null if the notifier is destroyed while the dialog is open.
    connect(m_skip, &QPushButton::clicked, this, [this] {
        if (m_notifier)
            m_notifier->dismissUpdate();
        done(0);
    });
    // Requests the shutdown of the whole client and leaves the dialog itself as it is.
    connect(m_exit, &QPushButton::clicked, this, [] {
        if (AppShutdown* shutdown = AppShutdown::instance())
            shutdown->requestShutdown();
    });
    connect(m_primary, &QPushButton::clicked, this, &UpdateDialog::onPrimary);
    connect(&notifier, &UpdateNotifier::changed, this, &UpdateDialog::refresh);
    connect(&Theme::instance(), &Theme::changed, this, &UpdateDialog::applyTheme);
    // Has to be set before the first refresh(): a download that was complete when the dialog
    // opened then counts as seen, and refresh() offers the install button instead of starting the
    // installation.
    m_sawDownloaded = notifier.state().isDownloaded;
    // Release notes, the version, the publish date and error texts come from the server: never rich text.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    applyTheme();
    refresh();
}

// Returns null without a host. A dialog that is already open is returned as it is and keeps the
// answer it was built with; a finished one may still be a child of the host, so it is passed over.
UpdateDialog* UpdateDialog::showUpdateDialog(QWidget* host, UpdateNotifier& notifier,
                                             const ClientVersionCheckResponse& answer) {
    if (!host)
        return nullptr;
    // One update dialog at a time: a second check while one is shown brings nothing new.
    for (UpdateDialog* open : host->findChildren<UpdateDialog*>(Qt::FindDirectChildrenOnly))
        if (!open->isFinished())
            return open;
    auto* dialog = new UpdateDialog(host, notifier, answer);
    dialog->open();
    return dialog;
}

// Tries the format with milliseconds first, then the one without. The date is not converted to
// local time: "2025-03-07T23:30:00Z" gives "2025-03-07" in every time zone.
QString UpdateDialog::publishDateText(const QString& raw) {
    QDateTime date = QDateTime::fromString(raw, Qt::ISODateWithMs);
    if (!date.isValid())
        date = QDateTime::fromString(raw, Qt::ISODate);
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : raw;
}

// A missing or zero size and a missing date are left out together with their separators. The
// current version is always added, so the line is never empty.
QString UpdateDialog::infoLine(const ClientVersionCheckResponse& answer, const QString& displayVersion) {
    QStringList items;
    if (answer.fileSize.value_or(0) > 0)
        items << QStringLiteral("文件大小：") + DateFormatter::formatFileSize(*answer.fileSize);
    if (answer.publishDate)
        items << QStringLiteral("发布日期：") + publishDateText(*answer.publishDate);
    items << QStringLiteral("当前版本：") + displayVersion;
    return items.join(QStringLiteral("  |  "));
}

// With an unknown total, passed as 0, only the received size is shown. From 60 seconds on the rest
// is split into minutes and seconds: 125 gives "剩余 2 分 5 秒", while 59 gives "剩余 59 秒".
QString UpdateDialog::transferLine(qint64 received, qint64 total, std::optional<qint64> speed,
                                   std::optional<qint64> remainingSeconds) {
    QStringList parts;
    parts << (total > 0 ? QStringLiteral("%1 / %2").arg(DateFormatter::formatFileSize(received),
                                                        DateFormatter::formatFileSize(total))
                        : DateFormatter::formatFileSize(received));
    if (speed)
        parts << DateFormatter::formatFileSize(*speed) + QStringLiteral("/s");
    if (remainingSeconds) {
        const qint64 s = *remainingSeconds;
        parts << (s >= 60 ? QStringLiteral("剩余 %1 分 %2 秒").arg(s / 60).arg(s % 60)
                          : QStringLiteral("剩余 %1 秒").arg(s));
    }
    return parts.join(QStringLiteral("  ·  "));
}

// setStyleSheet() replaces the earlier sheet entirely, so each sheet is written out in full,
// including the colours that do not depend on the theme.
void UpdateDialog::applyTheme() {
    const ThemeColors& c = Theme::instance().colors();
    if (m_notesBox)
        m_notesBox->setStyleSheet(
            QStringLiteral("#UpdateNotes { background: %1; border-radius: 8px; }").arg(c.fieldFill.name()));
    m_error->setStyleSheet(
        QStringLiteral("#UpdateError { color: #EF4444; background: %1; border: 1px solid #FCA5A5; "
                       "border-radius: 8px; padding: 8px 12px; }")
            .arg(Theme::instance().isDark() ? QStringLiteral("#3B1F24") : QStringLiteral("#FEF2F2")));
    m_progress->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                       "QProgressBar::chunk { background: #FF8F00; border-radius: 4px; }")
            .arg(c.border.name()));
}

void UpdateDialog::refresh() {
    if (!m_notifier)
        return;
    const UpdateState& s = m_notifier->state();
    // A finished download installs at once; the installation's own state changes redraw the dialog.
    if (s.isDownloaded && !m_sawDownloaded && !s.isInstalling && !s.errorMessage) {
        // The flag is set before the call because installUpdate() may emit changed and enter
        // refresh() again; with the flag still false, that inner run could start a second
        // installation.
        m_sawDownloaded = true;
        m_notifier->installUpdate();
        return;
    }
    // This also takes the flag back to false when the state no longer has a download, so a
    // repeated download in the same dialog installs by itself again.
    m_sawDownloaded = s.isDownloaded;
    const bool forced = m_answer.isForceUpdate;
    const bool hasError = s.errorMessage.has_value();

    // Closing is refused while the update is forced or work is under way.
    setDismissible(!forced && !s.isDownloading && !s.isInstalling);

    m_progressRow->setVisible(s.isDownloading);
    // A progress of 0.4567 sets the bar to 457 of 1000 and the label to 45.7%.
    m_progress->setValue(qRound(s.downloadProgress * 1000));
    m_percent->setText(QStringLiteral("已下载 %1%").arg(s.downloadProgress * 100, 0, 'f', 1));
    m_transfer->setText(transferLine(s.receivedBytes, s.totalBytes, s.speedBytesPerSec, s.remainingSeconds));
    m_installingRow->setVisible(s.isInstalling);
    m_error->setVisible(hasError);
    m_error->setText(s.errorMessage.value_or(QString()));

    const bool selfUpdates = m_notifier->selfUpdates();
    m_packageManagerNote->setVisible(!selfUpdates);
    // An error does not end the idle state, so an optional update whose download failed can still
    // be skipped.
    const bool idle = !s.isDownloading && !s.isDownloaded && !s.isInstalling;
    m_skip->setVisible(!forced && idle);
    // For a forced update that the client installs itself, quitting is offered only after a
    // failure, next to the retry button, and not while work is running.
    m_exit->setVisible(forced && (!selfUpdates || (hasError && !s.isDownloading && !s.isInstalling)));
    // A forced update the client may not install itself can only be left by quitting.
    m_primary->setVisible(selfUpdates || !forced);

    QString text;
    bool enabled = true;
    QByteArray role = "primary";
    if (!selfUpdates) {
        text = QStringLiteral("知道了");
    } else if (s.isDownloading) {
        text = QStringLiteral("取消下载");
        role = "secondary";
    } else if (s.isInstalling) {
        text = QStringLiteral("正在安装...");
        enabled = false;
    } else if (s.isDownloaded && !hasError) {
        // Finished while the dialog was closed: installing waits for the user.
        text = QStringLiteral("立即安装");
    } else if (!hasError) {
        text = QStringLiteral("立即更新");
    } else {
        // Covers failed downloads and failed installations alike; retry() tells them apart.
        text = QStringLiteral("重试");
    }
    m_primary->setText(text);
    m_primary->setAccessibleName(text);
    m_primary->setEnabled(enabled);
    // Qt does not re-evaluate style sheet rules when a dynamic property changes, so the button is
    // unpolished and polished by hand. The comparison avoids that work on every progress update.
    if (m_primary->property("role").toByteArray() != role) {
        m_primary->setProperty("role", role);
        m_primary->style()->unpolish(m_primary);
        m_primary->style()->polish(m_primary);
    }
}

// Decides by the notifier's state at the click. The error is tested before the finished download
// because a failed installation can leave both set, and retry() must then choose. During an
// installation without an error no branch applies and the click does nothing.
void UpdateDialog::onPrimary() {
    if (!m_notifier)
        return;
    const UpdateState& s = m_notifier->state();
    if (!m_notifier->selfUpdates()) {
        done(0);
    } else if (s.isDownloading) {
        m_notifier->cancelDownload();
    } else if (s.errorMessage) {
        retry();
    } else if (s.isDownloaded && !s.isInstalling) {
        m_notifier->installUpdate();
    } else if (!s.isDownloaded && !s.isInstalling) {
        // Without a download address there is nothing to start, so the dialog finishes instead.
        if (m_answer.downloadUrl.value_or(QString()).isEmpty())
            done(0);
        else
            m_notifier->startDownload();
    }
}

void UpdateDialog::retry() {
    // The file is looked up on disk because the state may still name one that has been deleted
    // since.
    const UpdateState& s = m_notifier->state();
    // A failed installation of a file that is still there is started again; anything else downloads anew.
    if (s.isDownloaded && s.downloadedFilePath && QFileInfo::exists(*s.downloadedFilePath)) {
        m_notifier->installUpdate();
        return;
    }
    m_notifier->resetDownload();
    m_notifier->startDownload();
}

} // namespace tarnwick
