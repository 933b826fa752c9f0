#pragma once

#include "platform/crash/CrashReports.h"
#include "ui/kit/OverlayDialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace tarnwick {

class Auth;
class ErrorBanner;
class FeedbackApiService;

// Offers the crash reports of earlier runs: "发送报告" first shows exactly what will be sent, then sends
// each report with the feedback service and deletes it once the server has it; "不发送" deletes them.
// Closing the dialog keeps them for the next start.
class CrashReportDialog : public OverlayDialog {
    Q_OBJECT
public:
    CrashReportDialog(QWidget* host, FeedbackApiService& api, CrashReports reports, QStringList files);

    QPushButton* sendButton() const { return m_send; }
    QPushButton* discardButton() const { return m_discard; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPlainTextEdit* preview() const { return m_preview; }
    ErrorBanner* errorBanner() const { return m_error; }

private:
    void restyle();
    void showPreview();
    void discard();
    QCoro::Task<void> sendAll();

    FeedbackApiService& m_api;
    CrashReports m_reports;
    QStringList m_files;
    QWidget* m_offer;
    QWidget* m_review;
    QPlainTextEdit* m_preview;
    ErrorBanner* m_error;
    QPushButton* m_discard;
    QPushButton* m_send;
    QPushButton* m_confirm;
    bool m_sending = false;
};

// Shows the crash report offer once the window is up and somebody is signed in (the reports go with
// the feedback service, which needs the session), over whichever page is shown. First tidies the
// folder: at most five reports are kept.
class CrashReportPrompt : public QObject {
    Q_OBJECT
public:
    static void start(QWidget* window, Auth* auth, FeedbackApiService* api, const QString& crashesDir);

private:
    CrashReportPrompt(QWidget* window, Auth* auth, FeedbackApiService* api, CrashReports reports);
    void offerWhenSignedIn();

    QPointer<QWidget> m_window;
    QPointer<Auth> m_auth;
    FeedbackApiService* m_api;
    CrashReports m_reports;
};

} // namespace tarnwick
