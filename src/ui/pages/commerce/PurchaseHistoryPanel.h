#pragma once

#include "commerce/OrderModels.h"

#include <QDialog>
#include <QHash>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace tarnwick {

struct AppContext;
class CommerceServices;
class HistoryRow;
class OrderHistory;
class OverlayDialog;

// The start and end chosen in the date range dialog; `cleared` when the user removed the range.
struct DateTimeRangeResult {
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    bool cleared = false;
};

// "选择时间范围": a start and an end, each a date box ("选择日期" while unset) and a time box ("00:00"
// while unset); the start may not lie after the end. A side without a date is no bound.
class DateRangeDialog : public QDialog {
    Q_OBJECT
public:
    DateRangeDialog(std::optional<QDateTime> start, std::optional<QDateTime> end, QWidget* parent = nullptr);
    DateTimeRangeResult result() const { return m_result; }

    QPushButton* dateBox(bool start) const { return start ? m_startDate : m_endDate; }
    QPushButton* timeBox(bool start) const { return start ? m_startTime : m_endTime; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* clearButton() const { return m_clear; }

private:
    struct Side {
        std::optional<QDate> date;
        std::optional<QTime> time;
        // The date at its time (00:00 without one); none without a date.
        std::optional<QDateTime> combined() const;
    };
    void pickDate(bool start);
    void pickTime(bool start);
    void refresh();

    Side m_start;
    Side m_end;
    QPushButton* m_startDate;
    QPushButton* m_startTime;
    QPushButton* m_endDate;
    QPushButton* m_endTime;
    QLabel* m_error;
    QPushButton* m_clear;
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
    // The date range button of the filter bar.
    QPushButton* datesButton() const { return m_dates; }

    // Opening and closing a row's detail take this long, eased in and out.
    static constexpr int kExpandMs = 300;

private:
    void render();
    void renderRows(const QList<OrderItem>& rows, bool loadingDetail, const std::optional<QString>& expanded);
    void chooseDates();

    AppContext& m_context;
    std::function<void()> m_close;
    std::unique_ptr<OrderHistory> m_history;
    QLineEdit* m_search;
    QComboBox* m_type;
    QPushButton* m_dates;
    QVBoxLayout* m_body;
    // The rows on the page by order id: a row keeps its widget, and so its animation, while it is shown.
    QHash<QString, HistoryRow*> m_rows;
    QWidget* m_banner;
    QHBoxLayout* m_bannerRow;
    QHBoxLayout* m_pagination;
};

// Opens the history as a modal dialog over the window (880 × 600; the backdrop does not close it).
OverlayDialog* showPurchaseHistoryDialog(AppContext& context, CommerceServices& commerce, QWidget* host);

} // namespace tarnwick
