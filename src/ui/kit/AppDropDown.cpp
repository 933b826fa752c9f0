/*
 * Implements a selector field that opens its list in a separate popup window. open() builds the
 * popup afresh from the items, and a click or Enter on a row leads to choose(), which stores the
 * value, closes the list and tells the owner. Whichever way the popup goes away, eventFilter()
 * sees it and resets the open state, so m_popup is the single record of being open. The setters,
 * the theme signal and the arrow animation all end in refresh(), which redraws the closed field
 * from the current state.
 */
#include "ui/kit/AppDropDown.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOption>
#include <QTransform>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tarnwick {

namespace {
// Assistive tools see the field as a combo box whose press action opens its list, as Space and Enter do.
class DropDownAccessible : public QAccessibleWidget {
public:
    explicit DropDownAccessible(QWidget* field)
        : QAccessibleWidget(field, QAccessible::ComboBox) {}

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == pressAction())
            static_cast<AppDropDown*>(widget())->open();
        else
            QAccessibleWidget::doAction(action);
    }
};

// Returning null for other classes lets Qt go on to its other factories. The key check is also
// what makes the cast to AppDropDown in doAction() valid.
QAccessibleInterface* dropDownAccessible(const QString& key, QObject* object) {
    if (key != QLatin1String("tarnwick::AppDropDown") || !object || !object->isWidgetType())
        return nullptr;
    return new DropDownAccessible(static_cast<QWidget*>(object));
}
} // namespace

AppDropDown::AppDropDown(QWidget* parent)
    : QWidget(parent)
    , m_text(new QLabel(this))
    , m_arrow(new QLabel(this))
    , m_rotation(new QVariantAnimation(this)) {
    // A function-local static installs the factory once, with the first field created, however
    // many fields follow.
    static const bool accessibleFactory = (QAccessible::installFactory(dropDownAccessible), true);
    Q_UNUSED(accessibleFactory);
    setObjectName(QStringLiteral("DropDownField"));
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(40);
    setAccessibleName(QStringLiteral("下拉选择"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 10, 0);
    row->setSpacing(8);
    row->addWidget(m_text, 1);
    row->addWidget(m_arrow);
    m_arrow->setFixedSize(16, 16);
    m_rotation->setDuration(200);
    // Each animation step stores the angle and redraws the field, so m_angle holds the arrow's
    // present position even when the animation is stopped halfway.
    connect(m_rotation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        refresh();
    });
    connect(&Theme::instance(), &Theme::changed, this, &AppDropDown::refresh);
    refresh();
}

void AppDropDown::setItems(QList<DropdownItem> items) {
    m_items = std::move(items);
    refresh();
}

// Only changes what is shown: neither the callback nor valueChosen fires. A value that matches no
// item is kept, but the field shows the placeholder until setItems() brings a match.
void AppDropDown::setSelectedValue(std::optional<QVariant> value) {
    m_selected = std::move(value);
    refresh();
}

void AppDropDown::setPlaceholder(const QString& placeholder) {
    m_placeholder = placeholder;
    refresh();
}

void AppDropDown::setLeading(QWidget* leading) {
    // The cast holds because the constructor gives the field a QHBoxLayout. Index 0 puts the
    // widget before the text, and a second call would put its widget before the first one.
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, leading);
}

// Returns the first item with the selected value, or null. The pointer refers into m_items, so it
// must not be kept across setItems().
const DropdownItem* AppDropDown::selectedItem() const {
    if (!m_selected)
        return nullptr;
    for (const DropdownItem& item : m_items) {
        if (item.value == *m_selected)
            return &item;
    }
    return nullptr;
}

QString AppDropDown::displayText() const {
    const DropdownItem* item = selectedItem();
    return item ? item->label : m_placeholder;
}

void AppDropDown::refresh() {
    const ThemeColors& colors = Theme::instance().colors();
    const QString text = displayText();
    const bool placeholder = selectedItem() == nullptr;
    m_text->setText(text);
    m_text->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                              .arg(LucideIcons::colorText(placeholder ? ThemeColors::muted : colors.text)));
    QPixmap arrow =
        LucideIcons::render(LucideIcons::chrome(QStringLiteral("chevronDown")), 16, ThemeColors::muted);
    // At angle 0 the icon is used as rendered. Otherwise it is turned about its centre, (8, 8) in
    // the 16 px icon; copying the device pixel ratio keeps these coordinates logical on
    // high-density screens.
    if (m_angle != 0) {
        QPixmap rotated(arrow.size());
        rotated.setDevicePixelRatio(arrow.devicePixelRatio());
        rotated.fill(Qt::transparent);
        QPainter painter(&rotated);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(8, 8);
        painter.rotate(m_angle);
        painter.translate(-8, -8);
        painter.drawPixmap(0, 0, arrow);
        painter.end();
        arrow = rotated;
    }
    m_arrow->setPixmap(arrow);
    // The theme's hairline border nearly vanishes on a white card; a field that opens a list needs an
    // edge a person can see in both themes. Selected by class: owners give the field names of their own.
    const bool dark = Theme::instance().isDark();
    const QColor edge = dark ? QColor(0x5A, 0x5A, 0x78) : QColor(0xC4, 0xC9, 0xD2);
    const QColor fill = dark ? colors.fieldFill : QColor(0xF3, 0xF4, 0xF6);
    const QColor hover = ThemeColors::primary;
    // Style sheets write the "::" of a namespaced class as "--". The border takes the primary
    // colour while the list is open, so open() and eventFilter() call refresh() after changing
    // m_popup.
    setStyleSheet(
        QStringLiteral("tarnwick--AppDropDown { background: %1; border: 1px solid %2; border-radius: 8px; }"
                       "tarnwick--AppDropDown:hover { border-color: %3; }")
            .arg(LucideIcons::colorText(fill), LucideIcons::colorText(isOpen() ? ThemeColors::primary : edge),
                 LucideIcons::colorText(hover)));
    setAccessibleDescription(text);
}

void AppDropDown::paintEvent(QPaintEvent*) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // A direct QWidget subclass has to draw this primitive itself, or the background and border
    // from the style sheet would not appear.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void AppDropDown::mousePressEvent(QMouseEvent*) {
    if (isOpen())
        close();
    else
        open();
}

void AppDropDown::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        open();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AppDropDown::open() {
    if (isOpen())
        return;
    const ThemeColors& colors = Theme::instance().colors();
    auto* popup = new QFrame(this, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // The popup deletes itself and its rows when it closes, so each opening starts from new
    // widgets and the field keeps only guarded pointers to them.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("DropDownPopup"));
    popup->setStyleSheet(
        QStringLiteral("#DropDownPopup { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(LucideIcons::colorText(colors.surface), LucideIcons::colorText(colors.border)));
    auto* outer = new QVBoxLayout(popup);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* scroll = new QScrollArea(popup);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    list->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    // Starts with the 4 px margins above and below; each row adds 36 px plus 2 px spacing. Five
    // items need 8 + 5 * 38 = 198 px, while eight need 312 and so scroll within the 300 px limit.
    int contentHeight = 8;
    m_itemButtons.clear();
    QPushButton* focusItem = nullptr;
    for (const DropdownItem& item : m_items) {
        const bool selected = m_selected && *m_selected == item.value;
        auto* button = new QPushButton(item.label, list);
        button->setAccessibleName(item.label);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(36);
        if (selected)
            button->setIcon(
                LucideIcons::toIcon(LucideIcons::chrome(QStringLiteral("check")), 16, ThemeColors::primary));
        // The reversed direction puts the check mark to the right of the label.
        button->setLayoutDirection(Qt::RightToLeft);
        button->setStyleSheet(
            QStringLiteral(
                "QPushButton { text-align: left; border: none; border-radius: 6px; padding: 0 10px; "
                "min-height: 36px; color: %1; background: %2; font-weight: %3; }"
                "QPushButton:hover { background: %4; }")
                .arg(LucideIcons::colorText(selected ? ThemeColors::primary : colors.text),
                     selected ? QStringLiteral("#FFF3E0") : QStringLiteral("transparent"),
                     selected ? QStringLiteral("600") : QStringLiteral("400"),
                     LucideIcons::colorText(colors.fieldFill)));
        // The handler captures its own copy of the value, so it does not depend on the item
        // staying in m_items.
        const QVariant value = item.value;
        connect(button, &QPushButton::clicked, this, [this, value] { choose(value); });
        button->installEventFilter(this);
        rows->addWidget(button);
        m_itemButtons.append(button);
        // The first row is taken as a fallback and a selected row replaces it: with A, B, C and B
        // selected, focus goes from A to B and stays there.
        if (selected || !focusItem)
            focusItem = button;
        contentHeight += 38;
    }
    rows->addStretch();
    scroll->setWidget(list);
    outer->addWidget(scroll);
    auto* shadow = new QGraphicsDropShadowEffect(popup);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 40));
    popup->setGraphicsEffect(shadow);
    popup->resize(width(), qMin(300, contentHeight));
    popup->move(mapToGlobal(QPoint(0, height() + 4)));
    popup->installEventFilter(this);
    // Set before show(), so that isOpen() is already true and the event filter recognises the
    // popup from its first event.
    m_popup = popup;
    popup->show();
    // The keyboard starts on the chosen item (or the first) so that arrows, Enter and Space work at once.
    if (focusItem) {
        focusItem->setFocus(Qt::PopupFocusReason);
        scroll->ensureWidgetVisible(focusItem);
    }
    // Starting from the present angle avoids a jump when the list is reopened while the arrow is
    // still turning back: from 70 degrees it goes on to 180.
    m_rotation->stop();
    m_rotation->setStartValue(m_angle);
    m_rotation->setEndValue(180.0);
    m_rotation->start();
    refresh();
}

// Only asks the popup to close. The state is reset in eventFilter(), which also covers a popup
// that Qt dismisses after a click outside.
void AppDropDown::close() {
    if (m_popup)
        m_popup->close();
}

bool AppDropDown::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int index = m_itemButtons.indexOf(qobject_cast<QPushButton*>(watched));
        if (index >= 0 && itemKey(index, static_cast<QKeyEvent*>(event)))
            return true;
    }
    // Closing can bring both a Close and a Hide event. The first one removes the filter and clears
    // m_popup, so the arrow's return is started once.
    if (watched == m_popup && (event->type() == QEvent::Hide || event->type() == QEvent::Close)) {
        m_popup->removeEventFilter(this);
        m_popup = nullptr;
        m_rotation->stop();
        m_rotation->setStartValue(m_angle);
        m_rotation->setEndValue(0.0);
        m_rotation->start();
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

bool AppDropDown::itemKey(int index, QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Movement stops at both ends instead of wrapping: with three rows, Down on index 2 gives
        // 3 and focus stays. The key still counts as used, so the scroll area does not get it.
        const int next = index + (event->key() == Qt::Key_Down ? 1 : -1);
        if (next >= 0 && next < m_itemButtons.size())
            m_itemButtons.at(next)->setFocus(Qt::TabFocusReason);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Goes through the button's click, so the keyboard and the mouse share the path into
        // choose().
        m_itemButtons.at(index)->click();
        return true;
    case Qt::Key_Escape:
        close();
        setFocus(Qt::PopupFocusReason);
        return true;
    default:
        return false;
    }
}

// Choosing the item that is already selected is reported like any other choice.
void AppDropDown::choose(const QVariant& value) {
    // The field shows the choice whether or not its owner re-renders it; the owner may replace the
    // field from its callback, so nothing of it is touched after that.
    m_selected = value;
    close();
    refresh();
    QPointer<AppDropDown> self(this);
    // The callback runs from a copy because it may destroy this field, and m_onChanged with it.
    // The guarded pointer then decides whether the signal can still be emitted.
    const std::function<void(const QVariant&)> onChanged = m_onChanged;
    if (onChanged)
        onChanged(value);
    if (self)
        emit valueChosen(value);
}

} // namespace tarnwick
