/*
 * Covers a host widget with a dimmed layer and a centred card, and acts as a modal dialog without
 * blocking the caller. Code fills the card through addHeader, addButtonRow and addButton, then
 * calls open. Buttons, Escape or a click beside the card end in done, which reports the result
 * through finished and schedules the deletion, so a dialog is used once.
 */
#include "ui/kit/OverlayDialog.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {
// Assistive tools see an overlay dialog as a dialog named by its title, not as an unnamed frame.
QAccessibleInterface* overlayAccessible(const QString& key, QObject* object) {
    // The key is the full class name, so renaming the class or its namespace means changing this
    // string too. Null leaves the object to other factories.
    if (key != QLatin1String("tarnwick::OverlayDialog") || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dialog);
}
} // namespace

OverlayDialog::OverlayDialog(QWidget* host, int cardWidth)
    : QWidget(host)
    , m_card(new QFrame(this))
    , m_body(new QVBoxLayout(m_card)) {
    // The comma expression turns the void call into a value for a static, so the factory is
    // installed once, with the first dialog.
    static const bool accessibleFactory = (QAccessible::installFactory(overlayAccessible), true);
    Q_UNUSED(accessibleFactory);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    m_card->setObjectName(QStringLiteral("DialogCard"));
    m_card->setFixedWidth(cardWidth);
    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 60));
    m_card->setGraphicsEffect(shadow);
    m_body->setContentsMargins(24, 20, 24, 20);
    m_body->setSpacing(16);
    outer->addWidget(m_card, 0, Qt::AlignCenter);
    // No layout of the host manages the overlay, so it has to watch the host's resizes itself.
    if (host)
        host->installEventFilter(this);
    hide();
}

void OverlayDialog::open() {
    fitHost();
    show();
    raise();
    setFocus();
}

void OverlayDialog::done(int result) {
    // The flag is set before the signal goes out, so a slot that calls done again does not emit a
    // second result.
    if (m_finished)
        return;
    m_finished = true;
    hide();
    emit finished(result);
    // Deletion waits for the event loop, because done may be running inside the clicked signal of
    // the dialog's own close button.
    deleteLater();
}

QHBoxLayout* OverlayDialog::addHeader(const QString& iconSvg, const QString& title, bool closeButton) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    if (!iconSvg.isEmpty()) {
        auto* badge = new QLabel(m_card);
        badge->setFixedSize(36, 36);
        badge->setAlignment(Qt::AlignCenter);
        badge->setProperty("role", "badge");
        badge->setPixmap(LucideIcons::render(iconSvg, 20, ThemeColors::primary));
        row->addWidget(badge);
    }
    auto* label = new QLabel(title, m_card);
    label->setProperty("role", "heading");
    setAccessibleName(title);
    row->addWidget(label, 1);
    if (closeButton) {
        auto* close = new QToolButton(m_card);
        close->setProperty("role", "chrome");
        close->setObjectName(QStringLiteral("DialogClose"));
        close->setIcon(LucideIcons::toIcon(LucideIcons::chrome(QStringLiteral("x")), 18, ThemeColors::muted));
        close->setIconSize(QSize(18, 18));
        close->setFixedSize(30, 30);
        close->setToolTip(QStringLiteral("关闭"));
        close->setAccessibleName(QStringLiteral("关闭"));
        close->setCursor(Qt::PointingHandCursor);
        // This button closes the dialog even when m_dismissible is false, with the same result 0
        // as Escape.
        connect(close, &QToolButton::clicked, this, [this] { done(0); });
        row->addWidget(close);
    }
    m_body->addLayout(row);
    return row;
}

QHBoxLayout* OverlayDialog::addButtonRow() {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch();
    m_body->addLayout(row);
    return row;
}

// Only creates and places the button; the caller connects its click, usually to done.
QPushButton* OverlayDialog::addButton(QHBoxLayout* row, const QString& text, bool primary) {
    auto* button = new QPushButton(text, m_card);
    button->setProperty("role", primary ? "primary" : "secondary");
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumWidth(96);
    row->addWidget(button);
    return button;
}

bool OverlayDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        fitHost();
    return QWidget::eventFilter(watched, event);
}

void OverlayDialog::fitHost() {
    if (parentWidget())
        setGeometry(parentWidget()->rect());
}

void OverlayDialog::mousePressEvent(QMouseEvent* event) {
    // Presses that the card's children ignore also arrive here, hence the test against the card.
    if (m_dismissible && !m_card->geometry().contains(event->position().toPoint()))
        done(0);
}

void OverlayDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && m_dismissible) {
        done(0);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Tab and Shift+Tab go round the dialog's own controls, as in a modal window: the page under the overlay
// cannot take the focus while the dialog is open.
bool OverlayDialog::focusNextPrevChild(bool next) {
    QWidget* start = QApplication::focusWidget();
    // With the focus outside the dialog, or nowhere, the search starts at the overlay itself.
    if (start != this && !isAncestorOf(start))
        start = this;
    QWidget* candidate = start;
    for (int step = 0; step < 10000; ++step) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate == start)
            break;
        // The focus chain runs through the whole window, so controls of the page turn up here and
        // are skipped.
        if (isAncestorOf(candidate) && candidate->isVisibleTo(this) && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // True even when no control was found, so that the focus does not move on to the page.
    return true;
}

void OverlayDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
}

} // namespace tarnwick
