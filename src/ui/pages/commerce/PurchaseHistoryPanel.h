#pragma once

#include "commerce/OrderModels.h"

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace tarnwick {

struct AppContext;
class CommerceServices;
class OrderHistory;
class OverlayDialog;

// The start and end chosen in the date range dialog; `cleared` when the user removed the range.
struct DateTimeRangeResult {
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    bool cleared = false;
};

// "选择时间范围": a start and an end, each a date and a time; the start may not lie after the end.
class DateRangeDialog : public QDialog {
    Q_OBJECT
public:
    DateRangeDialog(std::optional<QDateTime> start, std::optional<QDateTime> end, QWidget* parent = nullptr);
    DateTimeRangeResult result() const { return m_result; }

private:
    void validate();

    QDateTimeEdit* m_start;
    QDateTimeEdit* m_end;
    QLabel* m_error;
    QPushButton* m_ok;
    DateTimeRangeResult m_result;
};

// The purchase history: filter bar, table with expandable details, error banner and pagination, over
// its own OrderHistory holder.
class PurchaseHistoryPanel : public QWidget {
    Q_OBJECT
public:
    // `close` runs before the panel navigates away (the dialog closes itself); may be empty.
    PurchaseHistoryPanel(AppContext& context, CommerceServices& commerce, std::function<void()> close,
                         QWidget* parent = nullptr);
    ~PurchaseHistoryPanel() override;

    OrderHistory& history() { return *m_history; }

private:
    void render();
    QWidget* row(const OrderItem& item, bool expanded);
    QWidget* detail(const OrderItem& item);
    void chooseDates();

    AppContext& m_context;
    std::function<void()> m_close;
    std::unique_ptr<OrderHistory> m_history;
    QLineEdit* m_search;
    QComboBox* m_type;
    QPushButton* m_dates;
    QVBoxLayout* m_body;
    QWidget* m_banner;
    QHBoxLayout* m_bannerRow;
    QHBoxLayout* m_pagination;
};

// "/purchase-history": the history as a page of the signed-in frame.
class PurchaseHistoryPage : public QWidget {
    Q_OBJECT
public:
    PurchaseHistoryPage(AppContext& context, CommerceServices& commerce, QWidget* parent = nullptr);
    PurchaseHistoryPanel* panel() const { return m_panel; }

private:
    PurchaseHistoryPanel* m_panel;
};

// Opens the history as a modal dialog over the window (880 × 600; the backdrop does not close it).
OverlayDialog* showPurchaseHistoryDialog(AppContext& context, CommerceServices& commerce, QWidget* host);

} // namespace tarnwick
