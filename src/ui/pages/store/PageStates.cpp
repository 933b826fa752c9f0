/*
 * Builds the two centred columns a page shows in place of its list: a failed load with a retry
 * button, and an empty result whose texts can be replaced. Equal stretches above and below keep
 * the content in the middle. Both views draw their icon in applyTheme, once from the constructor
 * and again on each Theme::changed. Neither view loads anything: a retry click leaves as the
 * retryRequested signal, and the owner of the view acts on it.
 */
#include "ui/pages/store/PageStates.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/pages/store/CardParts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

LoadErrorView::LoadErrorView(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("LoadErrorView"));
    auto* column = new QVBoxLayout(this);
    column->addStretch();
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    column->addWidget(m_icon);
    column->addSpacing(12);
    auto* title = new QLabel(QStringLiteral("网络连接失败"), this);
    title->setProperty("role", "heading");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* hint = new QLabel(QStringLiteral("请检查网络设置后重试"), this);
    hint->setProperty("role", "secondary");
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    column->addSpacing(16);
    m_retry = new QPushButton(QStringLiteral("重新加载"), this);
    m_retry->setProperty("role", "primary");
    m_retry->setAccessibleName(QStringLiteral("重新加载"));
    m_retry->setMinimumWidth(120);
    m_retry->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_retry, 0, Qt::AlignCenter);
    column->addStretch();
    // The click is passed on signal to signal, so an owner can connect to the view without
    // reaching for its button.
    connect(m_retry, &QPushButton::clicked, this, &LoadErrorView::retryRequested);
    connect(&Theme::instance(), &Theme::changed, this, &LoadErrorView::applyTheme);
    // Theme::changed reports only later changes, so the first icon has to be drawn here, once
    // m_icon exists.
    applyTheme();
}

void LoadErrorView::applyTheme() {
    m_icon->setPixmap(
        LucideIcons::render(CardIcons::wifiOff(ThemeColors::muted, 56), 56, ThemeColors::muted));
}

EmptyStateView::EmptyStateView(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("EmptyStateView"));
    auto* column = new QVBoxLayout(this);
    column->addStretch();
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    column->addWidget(m_icon);
    column->addSpacing(12);
    m_title = new QLabel(this);
    m_title->setProperty("role", "heading");
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);
    m_hint = new QLabel(this);
    m_hint->setProperty("role", "secondary");
    m_hint->setAlignment(Qt::AlignCenter);
    column->addWidget(m_hint);
    column->addStretch();
    connect(&Theme::instance(), &Theme::changed, this, &EmptyStateView::applyTheme);
    applyTheme();
}

// Replaces both lines together. Until the first call both labels are empty and only the icon
// shows.
void EmptyStateView::setTexts(const QString& title, const QString& hint) {
    m_title->setText(title);
    m_hint->setText(hint);
}

QString EmptyStateView::title() const {
    return m_title->text();
}

void EmptyStateView::applyTheme() {
    m_icon->setPixmap(LucideIcons::render(LucideIcons::search(56), 56, ThemeColors::muted));
}

} // namespace tarnwick
