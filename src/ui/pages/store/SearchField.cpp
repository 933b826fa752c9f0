/*
 * Wraps a line edit, an icon and a clear button in one styled frame. Typing and the clear button
 * both pass through the line edit's textChanged, where one handler shows or hides the button and
 * reports the text. setText takes the same path with m_silent raised, so the button follows but
 * nothing is reported.
 */
#include "ui/pages/store/SearchField.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/pages/store/CardParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace tarnwick {

SearchField::SearchField(const QString& hint, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("SearchField"));
    setFixedHeight(44);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 6, 0);
    row->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(18, 18);
    row->addWidget(m_icon);
    m_edit = new QLineEdit(this);
    m_edit->setPlaceholderText(hint);
    m_edit->setAccessibleName(hint);
    m_edit->setFrame(false);
    row->addWidget(m_edit, 1);
    m_clear = new QToolButton(this);
    m_clear->setToolTip(QStringLiteral("清除"));
    m_clear->setAccessibleName(QStringLiteral("清除"));
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setFixedSize(28, 28);
    m_clear->setAutoRaise(true);
    row->addWidget(m_clear);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        updateClear();
        if (!m_silent)
            emit textChanged(text);
    });
    // Clearing the edit raises its textChanged, so the empty text is reported by the handler
    // above. The focus goes back to the edit so the user can type on.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_edit->clear();
        m_edit->setFocus();
    });
    connect(&Theme::instance(), &Theme::changed, this, &SearchField::applyTheme);
    applyTheme();
    // No text change has happened yet, so the button of the empty field must be hidden here.
    updateClear();
}

QString SearchField::text() const {
    return m_edit->text();
}

// Equal text returns early because QLineEdit::setText moves the cursor to the end. A keyword
// written back while the user edits in the middle would otherwise make the cursor jump.
void SearchField::setText(const QString& text) {
    if (text == m_edit->text())
        return;
    // QLineEdit emits textChanged inside setText, so the flag has to cover just this one call.
    m_silent = true;
    m_edit->setText(text);
    m_silent = false;
}

void SearchField::updateClear() {
    m_clear->setVisible(!m_edit->text().isEmpty());
}

// The rules match by the object name set in the constructor; under another name none of them would
// apply.
void SearchField::applyTheme() {
    const ThemeColors& c = Theme::instance().colors();
    setStyleSheet(QStringLiteral("#SearchField { background: %1; border: 1px solid %2; border-radius: 10px; }"
                                 "#SearchField QLineEdit { background: transparent; border: none; color: %3; "
                                 "font-size: 14px; }"
                                 "#SearchField QToolButton { border: none; border-radius: 14px; }"
                                 "#SearchField QToolButton:hover { background: %4; }")
                      .arg(cssColor(c.surface), cssColor(c.border), cssColor(c.text), cssColor(c.fieldFill)));
    m_icon->setPixmap(LucideIcons::render(LucideIcons::search(18), 18, c.secondaryText));
    m_clear->setIcon(LucideIcons::toIcon(LucideIcons::chrome(QStringLiteral("x"), 16), 16, c.secondaryText));
}

} // namespace tarnwick
