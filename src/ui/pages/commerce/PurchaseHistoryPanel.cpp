/*
 * Shows past orders in a filterable, paged table inside an overlay dialog. The controls only call
 * the order history model, and its change signal runs render, which reads the whole state again
 * and redraws filters, body, error banner and page buttons. Row widgets are the exception: they
 * are kept by order id across redraws, so a detail that is opening or closing continues its
 * animation. The date dialog works on its own copy of the range and hands back a result only when
 * it is accepted.
 */
#include "ui/pages/commerce/PurchaseHistoryPanel.h"

#include "commerce/CommerceServices.h"
#include "commerce/OrderHistory.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/OverlayDialog.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"
#include "ui/pages/commerce/CommerceWidgets.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/Navigator.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace tarnwick {

using namespace commerce_ui;

namespace {
struct Badge {
    QString text;
    QColor foreground;
    QColor background;
};

// Maps a status to its text and colours: amber while the outcome is open or timed out, green for
// paid, red for cancelled, refunded or failed. Paid and success look the same to the user.
Badge statusBadge(OrderStatus status) {
    const QColor amber(0xF5, 0x9E, 0x0B), amberBg(0xFF, 0xFB, 0xEB);
    const QColor green(0x10, 0xB9, 0x81), greenBg(0xF0, 0xFD, 0xF4);
    const QColor red(0xEF, 0x44, 0x44), redBg(0xFE, 0xF2, 0xF2);
    switch (status) {
    case OrderStatus::pending:
        return {QStringLiteral("待支付"), amber, amberBg};
    case OrderStatus::paid:
    case OrderStatus::success:
        return {QStringLiteral("已支付"), green, greenBg};
    case OrderStatus::cancelled:
        return {QStringLiteral("已取消"), red, redBg};
    case OrderStatus::refunded:
        return {QStringLiteral("已退款"), red, redBg};
    case OrderStatus::processing:
        return {QStringLiteral("处理中"), amber, amberBg};
    case OrderStatus::failed:
        return {QStringLiteral("支付失败"), red, redBg};
    case OrderStatus::timeout:
        return {QStringLiteral("已超时"), amber, amberBg};
    }
    // Reached only by a value outside the listed ones; the badge then has no text and invalid
    // colours.
    return {};
}

// Translates the known method codes. A missing method becomes "-", and an unknown code is shown as
// it came, so a new method is still visible before it has a translation.
QString methodText(const std::optional<QString>& method) {
    if (!method)
        return QStringLiteral("-");
    if (*method == QLatin1String("wechat"))
        return QStringLiteral("微信支付");
    if (*method == QLatin1String("alipay"))
        return QStringLiteral("支付宝");
    if (*method == QLatin1String("balance"))
        return QStringLiteral("余额支付");
    return *method;
}

QString longTime(const QDateTime& t) {
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

QString typeIcon(OrderType type) {
    switch (type) {
    case OrderType::assistant:
        return LucideIcons::target(ThemeColors::primary);
    case OrderType::membership:
        return LucideIcons::crown(ThemeColors::primary);
    case OrderType::combo:
        return LucideIcons::package(ThemeColors::primary);
    }
    return {};
}

// A table row that toggles its detail when clicked anywhere.
class ClickableRow : public QFrame {
public:
    ClickableRow(std::function<void()> onClick, QWidget* parent)
        : QFrame(parent)
        , m_onClick(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Only the left button toggles the row. The button inside the row takes its own clicks, so
    // pressing it does not run the callback a second time through the row.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

// Shared by the header and the rows so that their columns line up, in the order type, name, price,
// time, status and action. A width of 0 marks the name column, which takes the space left over.
constexpr int kColumnWidths[] = {56, 0, 100, 150, 90, 96};

// Builds the closed part of an order. The same callback serves a click on the row and on the link
// button, and expanded only decides the caption of that button.
QWidget* rowLine(const OrderItem& item, bool expanded, const std::function<void()>& toggleDetail,
                 QWidget* parent) {
    auto* frame = new ClickableRow(toggleDetail, parent);
    frame->setObjectName(QStringLiteral("HistoryRow"));
    frame->setStyleSheet(QStringLiteral("#HistoryRow { border-bottom: 1px solid rgba(156,163,175,0.35); }"));
    auto* line = new QHBoxLayout(frame);
    line->setContentsMargins(12, 10, 12, 10);
    auto* icon = new QLabel(frame);
    icon->setPixmap(LucideIcons::render(typeIcon(item.orderType), 22, ThemeColors::primary));
    icon->setFixedWidth(kColumnWidths[0]);
    line->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(label(item.productName, QStringLiteral("fieldLabel"), frame));
    names->addWidget(label(item.details, QStringLiteral("secondary"), frame));
    line->addLayout(names, 1);
    // Prices are shown with two decimals, so 29.9 becomes "¥29.90".
    auto* price = label(QStringLiteral("¥%1").arg(item.price, 0, 'f', 2), {}, frame);
    price->setFixedWidth(kColumnWidths[2]);
    line->addWidget(price);
    auto* time = label(item.createdAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                       QStringLiteral("secondary"), frame);
    time->setFixedWidth(kColumnWidths[3]);
    line->addWidget(time);
    const Badge badge = statusBadge(item.status);
    auto* status = chip(badge.text, badge.foreground, badge.background, frame);
    // The chip sits in a cell of fixed width with a stretch behind it, so the column stays aligned
    // while the coloured chip is only as wide as its text.
    auto* statusCell = new QWidget(frame);
    statusCell->setFixedWidth(kColumnWidths[4]);
    auto* statusLayout = new QHBoxLayout(statusCell);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->addWidget(status);
    statusLayout->addStretch();
    line->addWidget(statusCell);
    auto* toggle = new QPushButton(expanded ? QStringLiteral("收起详情") : QStringLiteral("查看详情"), frame);
    toggle->setProperty("role", "link");
    toggle->setFixedWidth(kColumnWidths[5]);
    QObject::connect(toggle, &QPushButton::clicked, frame, [toggleDetail] { toggleDetail(); });
    line->addWidget(toggle);
    return frame;
}

// Has three outcomes: a spinner while the detail is loading, the full detail when the order has
// one, and otherwise a summary made from the fields of the list entry. The last case keeps the
// section useful when no detail was delivered.
QWidget* detailSection(const OrderItem& item, bool loading, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("HistoryDetail"));
    frame->setStyleSheet(QStringLiteral("#HistoryDetail { background: rgba(255,143,0,0.06); }"));
    auto* column = new QVBoxLayout(frame);
    // The left margin of 68 is the row's margin of 12 plus the icon column of 56, which moves the
    // detail text in under the product name.
    column->setContentsMargins(68, 10, 24, 12);
    column->setSpacing(4);
    if (loading) {
        column->addWidget(new Spinner(frame, 20));
        return frame;
    }
    const auto add = [&](const QString& name, const QString& value) {
        auto* line = new QHBoxLayout;
        auto* key = label(name, QStringLiteral("secondary"), frame);
        key->setFixedWidth(90);
        line->addWidget(key);
        auto* text = label(value, {}, frame);
        // Lets the user select and copy values such as the order number.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(text, 1);
        column->addLayout(line);
    };
    if (item.detail) {
        const OrderDetail& d = *item.detail;
        column->addWidget(label(QStringLiteral("◆ 订单详情"), QStringLiteral("fieldLabel"), frame));
        add(QStringLiteral("订单号"), d.orderNo);
        add(QStringLiteral("商品信息"),
            d.items.isEmpty()
                ? QStringLiteral("-")
                : QStringLiteral("%1 %2天").arg(d.items.first().itemName).arg(d.items.first().durationDays));
        add(QStringLiteral("订单金额"), QStringLiteral("¥%1").arg(d.totalAmount, 0, 'f', 2));
        add(QStringLiteral("支付方式"), methodText(d.paymentMethod));
        add(QStringLiteral("交易单号"), d.transactionId.value_or(QStringLiteral("-")));
        add(QStringLiteral("创建时间"), longTime(d.createdAt));
        add(QStringLiteral("支付时间"), longTime(d.paidAt));
        add(QStringLiteral("备注信息"), d.remark.value_or(QStringLiteral("-")));
    } else {
        column->addWidget(label(QStringLiteral("◆ 订单摘要"), QStringLiteral("fieldLabel"), frame));
        add(QStringLiteral("订单号"), item.orderNo);
        add(QStringLiteral("商品信息"), item.productName + QStringLiteral(" - ") + item.details);
        add(QStringLiteral("订单金额"), QStringLiteral("¥%1").arg(item.price, 0, 'f', 2));
        add(QStringLiteral("支付方式"), methodText(item.paymentMethod));
        add(QStringLiteral("创建时间"), longTime(item.createdAt));
        // The payment time is optional in the list entry, so it is tested before use. An invalid
        // time ends up as "-" as well, through longTime.
        add(QStringLiteral("支付时间"), item.paidAt ? longTime(*item.paidAt) : QStringLiteral("-"));
    }
    return frame;
}

} // namespace

// One order of the table and, below it, its detail, which opens and closes in kExpandMs.
class HistoryRow : public QWidget {
public:
    // The detail area starts hidden with a maximum height of 0. Opening and closing animate that
    // maximum, which lets the layout move the rows below along with it.
    HistoryRow(std::function<void()> toggle, QWidget* parent)
        : QWidget(parent)
        , m_toggle(std::move(toggle)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        m_reveal = new QWidget(this);
        m_reveal->setObjectName(QStringLiteral("HistoryReveal"));
        m_revealLayout = new QVBoxLayout(m_reveal);
        m_revealLayout->setContentsMargins(0, 0, 0, 0);
        m_reveal->setMaximumHeight(0);
        m_reveal->hide();
        column->addWidget(m_reveal);
        m_animation = new QPropertyAnimation(m_reveal, "maximumHeight", this);
        m_animation->setDuration(PurchaseHistoryPanel::kExpandMs);
        m_animation->setEasingCurve(QEasingCurve::InOutCubic);
        // After opening, the height limit is lifted so that content arriving later can take the
        // room it needs. After closing, the area is hidden. Stopping the animation early does not
        // emit this signal, so reversing halfway does not trigger the ending of the earlier
        // direction.
        connect(m_animation, &QPropertyAnimation::finished, this, [this] {
            if (m_expanded)
                m_reveal->setMaximumHeight(QWIDGETSIZE_MAX);
            else
                m_reveal->hide();
        });
    }

    // Brings the row up to date in three steps: the line, then the detail, then the animation. It
    // is called on every render, so each step first checks whether something changed.
    void setItem(const OrderItem& item, bool expanded, bool loadingDetail) {
        // Holds the values that decide when the line is rebuilt. The expanded flag is among them
        // because the button caption depends on it.
        const QString line = QStringLiteral("%1|%2|%3|%4|%5|%6")
                                 .arg(item.productName, item.details, item.orderNo)
                                 .arg(item.price)
                                 .arg(int(item.status))
                                 .arg(expanded);
        if (line != m_lineSignature) {
            m_lineSignature = line;
            // The old line may be the sender of the click that led here.
            if (m_line) {
                // Deletion waits for the event loop, so the old line is hidden at once and does
                // not show beside its replacement.
                m_line->hide();
                m_line->deleteLater();
            }
            m_line = rowLine(item, expanded, m_toggle, this);
            // Index 0 keeps the line above the detail area. The cast is valid because the
            // constructor installed a QVBoxLayout.
            static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_line);
        }
        // The detail is left alone when the row closes, so its content stays visible while the
        // area shrinks.
        if (expanded) {
            // Ends in "1|0" while the detail is being loaded and in "0|1" once it is there, so its
            // arrival replaces the spinner.
            const QString detail =
                QStringLiteral("%1|%2|%3").arg(line).arg(loadingDetail).arg(item.detail.has_value());
            if (detail != m_detailSignature) {
                m_detailSignature = detail;
                clearLayout(m_revealLayout);
                m_revealLayout->addWidget(detailSection(item, loadingDetail, m_reveal));
                // If the content changes while the area is still opening, the target height
                // follows it. m_expanded still has the old value here, so a row that is only now
                // being opened skips this and gets its target below.
                if (m_expanded && m_animation->state() == QAbstractAnimation::Running)
                    m_animation->setEndValue(m_revealLayout->sizeHint().height());
            }
        }
        if (expanded == m_expanded)
            return;
        m_expanded = expanded;
        m_animation->stop();
        // Starts from the current height so that a reversal does not jump. A row at 120 px of 200
        // that is clicked again shrinks from 120 to 0.
        const int from = m_reveal->isVisible() ? m_reveal->height() : 0;
        // The limit is set before show(), otherwise the area could appear at full height for a
        // moment. When closing, it also replaces the lifted limit of an open row.
        m_reveal->setMaximumHeight(from);
        m_reveal->show();
        m_animation->setStartValue(from);
        m_animation->setEndValue(expanded ? m_revealLayout->sizeHint().height() : 0);
        m_animation->start();
    }

private:
    std::function<void()> m_toggle;
    QWidget* m_line = nullptr;
    QWidget* m_reveal;
    QVBoxLayout* m_revealLayout;
    QPropertyAnimation* m_animation;
    bool m_expanded = false;
    QString m_lineSignature;
    QString m_detailSignature;
};

// A time alone does not make a bound: without a date the side counts as open. A date without a
// time means 00:00 of that day.
std::optional<QDateTime> DateRangeDialog::Side::combined() const {
    if (!date)
        return std::nullopt;
    return QDateTime(*date, time.value_or(QTime(0, 0)));
}

DateRangeDialog::DateRangeDialog(std::optional<QDateTime> start, std::optional<QDateTime> end,
                                 QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("选择时间范围"));
    setFixedWidth(420);
    if (start) {
        m_start.date = start->date();
        m_start.time = start->time();
    }
    if (end) {
        m_end.date = end->date();
        m_end.time = end->time();
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    column->addWidget(label(QStringLiteral("选择时间范围"), QStringLiteral("heading"), this));
    // Builds the row of one side and stores its two buttons in the members that refresh() and the
    // popups use. The side is captured by value, because the click handlers run long after the
    // constructor.
    const auto makeRow = [&](const QString& name, bool isStart) {
        auto* row = new QHBoxLayout;
        auto* caption = label(name, QStringLiteral("fieldLabel"), this);
        caption->setFixedWidth(64);
        row->addWidget(caption);
        auto* date = new QPushButton(this);
        date->setIcon(QIcon(glyphPixmap(Glyph::calendar, 16, ThemeColors::muted)));
        date->setAccessibleName(name + QStringLiteral("日期"));
        date->setMinimumHeight(34);
        connect(date, &QPushButton::clicked, this, [this, isStart] { pickDate(isStart); });
        row->addWidget(date, 1);
        auto* time = new QPushButton(this);
        time->setAccessibleName(name + QStringLiteral("时刻"));
        time->setFixedWidth(96);
        time->setMinimumHeight(34);
        connect(time, &QPushButton::clicked, this, [this, isStart] { pickTime(isStart); });
        row->addWidget(time);
        column->addLayout(row);
        (isStart ? m_startDate : m_endDate) = date;
        (isStart ? m_startTime : m_endTime) = time;
    };
    makeRow(QStringLiteral("开始时间"), true);
    makeRow(QStringLiteral("结束时间"), false);
    m_error = label(QStringLiteral("开始时间不能晚于结束时间"), {}, this);
    m_error->setStyleSheet(QStringLiteral("color: #EF4444;"));
    column->addWidget(m_error);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_clear = new QPushButton(QStringLiteral("清除"), this);
    m_clear->setProperty("role", "secondary");
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setProperty("role", "primary");
    buttons->addWidget(m_clear);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // The flag marks a deliberate clearing, which chooseDates turns into a filter without
        // bounds.
        m_result = {std::nullopt, std::nullopt, true};
        accept();
    });
    connect(m_ok, &QPushButton::clicked, this, [this] {
        // The result must be filled in before accept(), because the handler of the accepted signal
        // reads it.
        m_result = {m_start.combined(), m_end.combined(), false};
        accept();
    });
    // Needs the date and time buttons, the error label and the OK button, so it comes last.
    refresh();
}

// Opens a calendar below the date button. The popup closes on a click outside it and then deletes
// itself, and in that case the side keeps its old date.
void DateRangeDialog::pickDate(bool start) {
    Side& side = start ? m_start : m_end;
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("DatePicker"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* calendar = new QCalendarWidget(popup);
    calendar->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The last date offered is that of the moment 24 hours from now, which is normally tomorrow.
    const QDate latest = QDateTime::currentDateTime().addSecs(24 * 3600).date();
    // The end cannot lie before the chosen start.
    const QDate earliest = !start && m_start.date ? *m_start.date : QDate(2020, 1, 1);
    calendar->setDateRange(earliest, latest);
    // An end without a date opens at the chosen start date, or at today if there is none.
    const QDate initial = start ? side.date.value_or(QDate::currentDate())
                                : side.date.value_or(m_start.date.value_or(QDate::currentDate()));
    calendar->setSelectedDate(initial);
    layout->addWidget(calendar);
    const auto choose = [this, popup, start](const QDate& date) {
        (start ? m_start : m_end).date = date;
        popup->close();
        refresh();
    };
    // A mouse click and the Enter key arrive through different signals, so both are connected.
    // Choosing the same date twice does no harm, as it only stores the value again.
    connect(calendar, &QCalendarWidget::clicked, popup, choose);
    connect(calendar, &QCalendarWidget::activated, popup, choose);
    QPushButton* box = dateBox(start);
    popup->move(box->mapToGlobal(QPoint(0, box->height())));
    popup->show();
    calendar->setFocus();
}

void DateRangeDialog::pickTime(bool start) {
    Side& side = start ? m_start : m_end;
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("TimePicker"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* row = new QHBoxLayout(popup);
    row->setContentsMargins(8, 8, 8, 8);
    // Without a stored time the editor suggests the current one, although the button shows 00:00
    // until a time is confirmed.
    auto* edit = new QTimeEdit(side.time.value_or(QTime::currentTime()), popup);
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    row->addWidget(edit);
    auto* done = new QPushButton(QStringLiteral("确定"), popup);
    done->setProperty("role", "primary");
    row->addWidget(done);
    const auto choose = [this, popup, edit, start] {
        // Seconds are dropped, so 14:35:20 is stored as 14:35:00, which matches what the button
        // shows.
        const QTime picked = edit->time();
        (start ? m_start : m_end).time = QTime(picked.hour(), picked.minute());
        popup->close();
        refresh();
    };
    connect(done, &QPushButton::clicked, popup, choose);
    // This signal comes for the Enter key and also when the field loses focus. The focus test lets
    // only the first case confirm the time.
    connect(edit, &QTimeEdit::editingFinished, popup, [edit, done] {
        if (edit->hasFocus())
            done->click();
    });
    QPushButton* box = timeBox(start);
    popup->move(box->mapToGlobal(QPoint(0, box->height())));
    popup->show();
    edit->setFocus();
}

// Writes both sides to the buttons and checks the range. Every change of a side must end with this
// call, or the texts and the OK button go out of date.
void DateRangeDialog::refresh() {
    const auto show = [](QPushButton* date, QPushButton* time, const Side& side) {
        date->setText(side.date ? side.date->toString(QStringLiteral("yyyy-MM-dd"))
                                : QStringLiteral("选择日期"));
        time->setText(side.time ? side.time->toString(QStringLiteral("HH:mm")) : QStringLiteral("00:00"));
        // Both boxes of a side stand out once its date is set.
        for (QPushButton* box : {date, time})
            box->setProperty("role", side.date ? "primary" : "secondary");
        // Qt does not apply a style sheet again when a dynamic property changes, so the style is
        // removed and set anew for the role to show.
        for (QPushButton* box : {date, time}) {
            box->style()->unpolish(box);
            box->style()->polish(box);
        }
    };
    show(m_startDate, m_startTime, m_start);
    show(m_endDate, m_endTime, m_end);
    const auto start = m_start.combined();
    const auto end = m_end.combined();
    // An open side is valid and so are equal bounds. With both sides on the same day, a start at
    // 10:00 and no end time, the end counts as 00:00, so the range is invalid and OK is disabled.
    const bool valid = !start || !end || !(*start > *end);
    m_error->setVisible(!valid);
    m_ok->setEnabled(valid);
}

// Creates a history model of its own, so filters and page belong to this panel. The layouts built
// here stay in place, and render fills the body, the banner and the page row, which must all exist
// before it is first called.
PurchaseHistoryPanel::PurchaseHistoryPanel(AppContext& context, CommerceServices& commerce,
                                           std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_close(std::move(close))
    , m_history(commerce.createOrderHistory()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(12);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("搜索商品名称..."));
    m_search->setAccessibleName(QStringLiteral("搜索商品名称"));
    m_search->setFixedWidth(200);
    m_search->setMinimumHeight(34);
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_history->setSearchKeyword(text); });
    filters->addWidget(m_search);
    m_type = new QComboBox(this);
    m_type->setAccessibleName(QStringLiteral("全部类型"));
    m_type->setPlaceholderText(QStringLiteral("全部类型"));
    // The value -1 stands for no type filter and is turned into an empty optional below.
    m_type->addItem(QStringLiteral("全部"), -1);
    m_type->addItem(QStringLiteral("辅助购买"), int(OrderType::assistant));
    m_type->addItem(QStringLiteral("会员订阅"), int(OrderType::membership));
    m_type->addItem(QStringLiteral("合并购买"), int(OrderType::combo));
    // Without a current entry the box shows its placeholder until the user picks one.
    m_type->setCurrentIndex(-1);
    m_type->setFixedWidth(120);
    m_type->setMinimumHeight(34);
    // activated reports choices of the user only, so setting the index in code does not touch the
    // filter.
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        const int value = m_type->itemData(index).toInt();
        m_history->setOrderType(value < 0 ? std::nullopt : std::optional<OrderType>(OrderType(value)));
    });
    filters->addWidget(m_type);
    m_dates = new QPushButton(QStringLiteral("选择日期范围"), this);
    m_dates->setProperty("role", "secondary");
    m_dates->setIcon(QIcon(glyphPixmap(Glyph::calendar, 16, ThemeColors::muted)));
    connect(m_dates, &QPushButton::clicked, this, &PurchaseHistoryPanel::chooseDates);
    filters->addWidget(m_dates);
    filters->addStretch();
    column->addLayout(filters);

    // Header row.
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("HistoryHeader"));
    header->setStyleSheet(QStringLiteral("#HistoryHeader { border-bottom: 1px solid #9CA3AF; }"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 6, 12, 6);
    const QStringList titles = {QStringLiteral("类型"), QStringLiteral("商品名称"), QStringLiteral("价格"),
                                QStringLiteral("时间"), QStringLiteral("状态"),     QStringLiteral("操作")};
    for (int i = 0; i < titles.size(); ++i) {
        auto* title = label(titles.at(i), QStringLiteral("secondary"), header);
        if (kColumnWidths[i] > 0)
            title->setFixedWidth(kColumnWidths[i]);
        // Only the column without a fixed width gets a stretch factor, the same as in rowLine.
        headerRow->addWidget(title, kColumnWidths[i] > 0 ? 0 : 1);
    }
    column->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* bodyWidget = new QWidget(scroll);
    bodyWidget->setObjectName(QStringLiteral("Surface"));
    bodyWidget->setAttribute(Qt::WA_StyledBackground);
    m_body = new QVBoxLayout(bodyWidget);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    scroll->setWidget(bodyWidget);
    column->addWidget(scroll, 1);

    m_banner = new QFrame(this);
    m_banner->setObjectName(QStringLiteral("HistoryBanner"));
    m_banner->setStyleSheet(QStringLiteral("#HistoryBanner { background: #FEF2F2; border-radius: 8px; } "
                                           "#HistoryBanner QLabel { color: #B91C1C; }"));
    m_bannerRow = new QHBoxLayout(m_banner);
    m_bannerRow->setContentsMargins(12, 6, 12, 6);
    column->addWidget(m_banner);

    m_pagination = new QHBoxLayout;
    m_pagination->setSpacing(6);
    column->addLayout(m_pagination);

    // Text fields follow the light or dark theme.
    const auto styleFields = [this] {
        const ThemeColors& c = Theme::instance().colors();
        // The colours are written into the text of the style sheet, so it has to be built again
        // for each theme change. Set on the panel, it also covers the page size box that render
        // creates later.
        setStyleSheet(
            QStringLiteral("QLineEdit, QComboBox { background: %1; color: %2; border: 1px solid %3; "
                           "border-radius: 6px; padding: 0 8px; }")
                .arg(c.fieldFill.name(), c.text.name(), c.border.name()));
    };
    styleFields();
    connect(&Theme::instance(), &Theme::changed, this, styleFields);
    connect(m_history.get(), &OrderHistory::changed, this, &PurchaseHistoryPanel::render);
    // Draws the state that is already there, as the signal above only tells of later changes.
    render();
}

PurchaseHistoryPanel::~PurchaseHistoryPanel() = default;

// The dialog starts from the current filter. Leaving it without accepting changes nothing, and
// open() returns at once, so the result is handled in the signal handler.
void PurchaseHistoryPanel::chooseDates() {
    const OrderFilter& filter = m_history->state().filter;
    auto* dialog = new DateRangeDialog(filter.startDate, filter.endDate, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const DateTimeRangeResult result = dialog->result();
        if (result.cleared)
            m_history->setDateRange(std::nullopt, std::nullopt);
        else
            m_history->setDateRange(result.start, result.end);
    });
    dialog->open();
}

// Redraws the panel from the model's state. The order matters: the body is emptied first, then
// either a placeholder or the rows go in, and the banner and the page row follow.
void PurchaseHistoryPanel::render() {
    const OrderHistoryState& state = m_history->state();
    const OrderFilter& filter = state.filter;
    if (!filter.startDate && !filter.endDate)
        m_dates->setText(QStringLiteral("选择日期范围"));
    else
        m_dates->setText(QStringLiteral("%1 ~ %2").arg(
            filter.startDate ? filter.startDate->toString(QStringLiteral("MM-dd HH:mm")) : QString(),
            filter.endDate ? filter.endDate->toString(QStringLiteral("MM-dd HH:mm")) : QString()));

    // Take the body apart; the rows are kept for the next page of rows.
    const QList<HistoryRow*> rows = m_rows.values();
    // takeAt hands over the layout item, so it is deleted here, which does not delete the widget
    // it held. Spacers have no widget, known rows are spared, and the remaining widgets are
    // deleted later because one of them may have sent the click that led here.
    while (QLayoutItem* item = m_body->takeAt(0)) {
        QWidget* widget = item->widget();
        if (widget &&
            std::none_of(rows.cbegin(), rows.cend(), [widget](QWidget* row) { return row == widget; }))
            widget->deleteLater();
        delete item;
    }
    QWidget* bodyParent = m_body->parentWidget();
    const QList<OrderItem> filtered = state.filteredOrders();
    // The rows have just lost their place in the layout, so when none are to be shown an empty
    // list is passed to remove them. Otherwise they would stay visible over the spinner or the
    // placeholder.
    if (state.isLoading || filtered.isEmpty())
        renderRows({}, false, std::nullopt);
    if (state.isLoading) {
        m_body->addStretch();
        m_body->addWidget(new Spinner(bodyParent, 28), 0, Qt::AlignHCenter);
        m_body->addStretch();
    } else if (filtered.isEmpty() && !state.errorMessage) {
        m_body->addStretch();
        auto* emoji = label(QStringLiteral("📜"), {}, bodyParent);
        emoji->setStyleSheet(QStringLiteral("font-size: 40px;"));
        m_body->addWidget(emoji, 0, Qt::AlignHCenter);
        m_body->addWidget(label(QStringLiteral("暂无购买记录"), QStringLiteral("heading"), bodyParent), 0,
                          Qt::AlignHCenter);
        m_body->addWidget(label(QStringLiteral("去逛逛辅助列表，发现感兴趣的辅助吧"),
                                QStringLiteral("secondary"), bodyParent),
                          0, Qt::AlignHCenter);
        auto* go = new QPushButton(QStringLiteral("去逛逛辅助列表"), bodyParent);
        go->setProperty("role", "primary");
        connect(go, &QPushButton::clicked, this, [this] {
            // The navigator is read before closing, because closing may destroy this panel and its
            // members with it.
            Navigator* navigator = m_context.navigator;
            if (m_close)
                m_close();
            if (navigator)
                navigator->replace(QStringLiteral("/scripts"));
        });
        m_body->addWidget(go, 0, Qt::AlignHCenter);
        m_body->addStretch();
    } else {
        // Also reached with an empty list when there is an error, so that the banner alone
        // explains the missing rows.
        renderRows(state.paginatedOrders(), state.isLoadingDetail, state.expandedOrderId);
        m_body->addStretch();
    }

    clearLayout(m_bannerRow);
    m_banner->setVisible(state.errorMessage.has_value());
    if (state.errorMessage) {
        const QString message = *state.errorMessage;
        // The kind of error is read from its text. A message containing "401", for example, is
        // replaced by a request to sign in, and the button then leads to the start route in place
        // of a retry.
        const bool login = message.contains(QStringLiteral("未授权")) ||
                           message.contains(QStringLiteral("登录")) ||
                           message.contains(QStringLiteral("401")) || message.contains(QStringLiteral("403"));
        m_bannerRow->addWidget(
            label(login ? QStringLiteral("请先登录后查看购买记录") : message, {}, m_banner), 1);
        auto* action = new QPushButton(login ? QStringLiteral("去登录") : QStringLiteral("重试"), m_banner);
        action->setProperty("role", "link");
        connect(action, &QPushButton::clicked, this, [this, login] {
            if (login) {
                // Read before m_close() for the same reason as in the placeholder button above.
                Navigator* navigator = m_context.navigator;
                if (m_close)
                    m_close();
                if (navigator)
                    navigator->resetTo(QStringLiteral("/"));
            } else {
                m_history->refreshOrders();
            }
        });
        m_bannerRow->addWidget(action);
        auto* dismiss = new QPushButton(m_banner);
        dismiss->setIcon(QIcon(glyphPixmap(Glyph::close, 14, kRed)));
        dismiss->setToolTip(QStringLiteral("关闭提示"));
        dismiss->setAccessibleName(QStringLiteral("关闭提示"));
        dismiss->setProperty("role", "link");
        connect(dismiss, &QPushButton::clicked, this, [this] { m_history->clearError(); });
        m_bannerRow->addWidget(dismiss);
    }

    clearLayout(m_pagination);
    QWidget* pageParent = this;
    // Counts the orders that pass the filters over all pages, not just those on the current one.
    m_pagination->addWidget(
        label(QStringLiteral("共 %1 条记录").arg(filtered.size()), QStringLiteral("secondary"), pageParent));
    m_pagination->addStretch();
    const int pages = state.totalPages();
    // Adds one arrow button. The target page is captured by value, since the button is used after
    // render has returned.
    const auto arrow = [&](Glyph glyph, const QString& name, bool enabled, int target) {
        auto* button = new QPushButton(pageParent);
        button->setIcon(QIcon(glyphPixmap(glyph, 16, ThemeColors::muted)));
        button->setToolTip(name);
        button->setAccessibleName(name);
        button->setProperty("role", "secondary");
        button->setFixedWidth(36);
        button->setEnabled(enabled);
        connect(button, &QPushButton::clicked, this, [this, target] { m_history->goToPage(target); });
        m_pagination->addWidget(button);
    };
    // On page 1 of 3 the back arrow is disabled, so its target 0 cannot be requested, and the
    // forward arrow leads to 2. With no pages at all both arrows are disabled and no number
    // buttons appear.
    arrow(Glyph::chevronLeft, QStringLiteral("上一页"), state.currentPage >= 2, state.currentPage - 1);
    for (int page = 1; page <= pages; ++page) {
        auto* button = new QPushButton(QString::number(page), pageParent);
        button->setProperty("role", page == state.currentPage ? "primary" : "secondary");
        button->setFixedWidth(36);
        connect(button, &QPushButton::clicked, this, [this, page] { m_history->goToPage(page); });
        m_pagination->addWidget(button);
    }
    arrow(Glyph::chevronRight, QStringLiteral("下一页"), state.currentPage < pages, state.currentPage + 1);
    auto* size = new QComboBox(pageParent);
    size->setAccessibleName(QStringLiteral("每页条数"));
    for (int value : {10, 20, 50, 100})
        size->addItem(QStringLiteral("%1条/页").arg(value), value);
    // If the page size is not among the four choices, findData gives -1 and the box shows no
    // selection.
    size->setCurrentIndex(size->findData(state.pageSize));
    connect(size, &QComboBox::activated, this, [this, size](int index) {
        m_history->setPageSize(index < 0 ? 10 : size->itemData(index).toInt());
    });
    m_pagination->addWidget(size);
}

// Places the rows of one page and reuses the widgets of orders that were shown before. It appends
// to m_body, so render must have emptied that layout first.
void PurchaseHistoryPanel::renderRows(const QList<OrderItem>& rows, bool loadingDetail,
                                      const std::optional<QString>& expanded) {
    QHash<QString, HistoryRow*> shown;
    for (const OrderItem& item : rows) {
        // take removes the entry, so what remains in m_rows after the loop is no longer shown.
        // With A and B known and B and C wanted, B is reused, C is created and A is deleted. An
        // unknown id gives a null pointer.
        HistoryRow* row = m_rows.take(item.id);
        if (!row) {
            const QString id = item.id;
            row = new HistoryRow([this, id] { m_history->toggleExpanded(id); }, m_body->parentWidget());
        }
        // An empty optional equals no id, so all rows are then closed. The loading flag goes to
        // each row but matters only for the expanded one.
        row->setItem(item, expanded == item.id, loadingDetail);
        m_body->addWidget(row);
        shown.insert(item.id, row);
    }
    for (HistoryRow* gone : std::as_const(m_rows)) {
        // Hidden at once because the deletion itself waits for the event loop.
        gone->hide();
        gone->deleteLater();
    }
    m_rows = shown;
}

// Puts the panel into an overlay, opens it and returns while it is still on screen.
OverlayDialog* showPurchaseHistoryDialog(AppContext& context, CommerceServices& commerce, QWidget* host) {
    auto* dialog = new OverlayDialog(host, 880);
    dialog->setDismissible(false);
    dialog->addHeader(LucideIcons::clock(ThemeColors::primary), QStringLiteral("购买记录"), true);
    // The panel's close callback may run when the dialog is already gone. The guarded pointer is
    // null by then, so the callback does nothing.
    QPointer<OverlayDialog> guarded(dialog);
    auto* panel = new PurchaseHistoryPanel(
        context, commerce,
        [guarded] {
            if (guarded)
                guarded->done(0);
        },
        dialog->card());
    panel->setFixedHeight(520);
    dialog->body()->addWidget(panel);
    dialog->open();
    return dialog;
}

} // namespace tarnwick
