#pragma once

#include "commerce/PurchaseOffer.h"
#include "control/AssistantControlStatus.h"
#include "ui/pages/store/AssistCardBase.h"

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tarnwick {

class CardButton;
class Spinner;
class UpdateProgressIndicator;

// A card of the my-assistants page: the assistant's live status (download needed, updating with its
// progress, starting, running, stopping, or its validity) with the start and delete buttons.
class MyAssistCard : public AssistCardBase {
    Q_OBJECT
public:
    enum class Body { NeedsDownload, Updating, Busy, Running, Validity };

    explicit MyAssistCard(QWidget* parent = nullptr);

    // The locks are the page's: they belong to the assistant, not to the reused card.
    void bind(const ScriptModel& script, const std::optional<AssistantControlStatus>& status,
              bool startLocked, bool deleteLocked);

    Body body() const { return m_bodyKind; }
    CardButton* startButton() const { return m_start; }
    CardButton* deleteButton() const { return m_delete; }
    CardButton* downloadButton() const { return m_download; }
    // "购买" or "续费"; hidden when the assistant is free, delisted or bought for good.
    CardButton* purchaseButton() const { return m_purchase; }
    PurchaseOffer offer() const { return m_offer; }
    UpdateProgressIndicator* progress() const { return m_progress; }
    QString statusText() const;

    // "永久有效", "已过期" or "还剩" and the time left.
    static QString validityText(const ScriptModel& script);

signals:
    void startRequested(const tarnwick::ScriptModel& script);
    void deleteRequested(const tarnwick::ScriptModel& script);
    void purchaseRequested(const tarnwick::ScriptModel& script);

protected:
    void applyTheme() override;

private:
    void showBody(Body body);

    Body m_bodyKind = Body::Validity;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_downloadIcon = nullptr;
    QLabel* m_downloadText = nullptr;
    UpdateProgressIndicator* m_progress = nullptr;
    Spinner* m_busySpinner = nullptr;
    QLabel* m_busyText = nullptr;
    QLabel* m_runningDot = nullptr;
    QLabel* m_runningText = nullptr;
    QLabel* m_clock = nullptr;
    QLabel* m_validity = nullptr;
    QLabel* m_offlineNote = nullptr;
    QWidget* m_buttonRow = nullptr;
    CardButton* m_start = nullptr;
    CardButton* m_delete = nullptr;
    CardButton* m_download = nullptr;
    CardButton* m_purchase = nullptr;
    PurchaseOffer m_offer = PurchaseOffer::none;
};

} // namespace tarnwick
