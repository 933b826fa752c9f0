#pragma once

#include "ui/kit/OverlayDialog.h"
#include "update/ClientVersionCheckResponse.h"

#include <QPointer>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnwick {

class Spinner;
class UpdateNotifier;

// The client update dialog: the new version, its notes and size, and the download and installation it
// drives through the update state. An optional update can be closed or skipped; a forced one cannot be
// dismissed at all. A download that finishes while the dialog is open installs at once; one that finished
// while it was closed waits for "立即安装". A build updated by a package manager only tells of the version.
class UpdateDialog : public OverlayDialog {
    Q_OBJECT
public:
    UpdateDialog(QWidget* host, UpdateNotifier& notifier, ClientVersionCheckResponse answer);

    // Opens the dialog over `host` (the client's window).
    static UpdateDialog* showUpdateDialog(QWidget* host, UpdateNotifier& notifier,
                                          const ClientVersionCheckResponse& answer);

    // "文件大小：…  |  发布日期：…  |  当前版本：…"
    static QString infoLine(const ClientVersionCheckResponse& answer, const QString& displayVersion);
    // "2025-03-07" from a date-time text; the text itself when it does not parse.
    static QString publishDateText(const QString& raw);
    // "1.2 MB/s，剩余 12 秒" (parts left out while unknown).
    static QString transferLine(qint64 received, qint64 total, std::optional<qint64> speed,
                                std::optional<qint64> remainingSeconds);

private:
    void refresh();
    void applyTheme();
    void onPrimary();
    void retry();

    QPointer<UpdateNotifier> m_notifier;
    ClientVersionCheckResponse m_answer;
    bool m_sawDownloaded = false;

    QFrame* m_notesBox = nullptr;
    QWidget* m_progressRow = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_transfer = nullptr;
    QWidget* m_installingRow = nullptr;
    QLabel* m_packageManagerNote = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_exit = nullptr;
    QPushButton* m_primary = nullptr;
};

} // namespace tarnwick
