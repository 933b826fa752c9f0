#pragma once

#include "feedback/FeedbackTypes.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tarnwick {

struct AppContext;
class AppDropDown;
class ErrorBanner;
class FeedbackScreenshotPicker;
class FeedbackServices;
class Spinner;

// 意见反馈 ("/feedback"): issue type, description, frequency, up to three screenshots and the support log,
// sent through the process-wide submission state holder. Unfinished input is kept as the user's draft:
// restored when the page opens, written as it changes and when the page closes unsent, cleared by a
// successful submission.
class FeedbackPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxDescription = 500;

    FeedbackPage(AppContext& context, FeedbackServices& services, QWidget* parent = nullptr);
    ~FeedbackPage() override;

    // "提交": validates, then sends. The same as the button and "重试".
    QCoro::Task<> submit();
    // "取消" and the back arrow: asks, then closes keeping the draft.
    QCoro::Task<> cancel();

    QString bannerText() const;
    FeedbackScreenshotPicker* picker() const { return m_picker; }

private:
    void buildForm(QWidget* content);
    void restoreDraft();
    void saveDraft();
    void clearBanner();
    void showBanner(const QString& text);
    void render();
    void restyle();
    void closePage();
    std::optional<FeedbackIssueType> issueType() const;
    std::optional<FeedbackFrequency> frequency() const;
    void limitDescription();

    AppContext& m_context;
    FeedbackServices& m_services;
    // The draft belongs to the user who opened the page, even if the session ends before it closes.
    QString m_draftKey;
    bool m_submitted = false;
    bool m_restoring = false;

    AppDropDown* m_issueType = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QLabel* m_counter = nullptr;
    QButtonGroup* m_frequency = nullptr;
    FeedbackScreenshotPicker* m_picker = nullptr;
    QCheckBox* m_attachLog = nullptr;
    QFrame* m_bannerRow = nullptr;
    ErrorBanner* m_banner = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_submit = nullptr;
    Spinner* m_submitSpinner = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
};

} // namespace tarnwick
