/*
 * Combines a label, a framed line edit with prefix icon and eye button, and an error line into one
 * field. Typing reaches the owner through textEdited, while the setters change state and then call
 * the update methods that redraw the parts. A stored value sets m_revealLocked, which disables the
 * eye button until the value is replaced or dropped. The event filter on the line edit watches for
 * the first edit of such a value and also tracks focus for the border and glow.
 */
#include "ui/kit/AppTextField.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

AppTextField::AppTextField(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_box(new QFrame(this))
    , m_prefix(new QLabel(m_box))
    , m_edit(new QLineEdit(m_box))
    , m_toggle(new QToolButton(m_box))
    , m_errorLabel(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_label->setProperty("role", "fieldLabel");
    m_label->hide();
    layout->addWidget(m_label);

    m_box->setObjectName(QStringLiteral("FieldBox"));
    m_box->setFixedHeight(44);
    auto* row = new QHBoxLayout(m_box);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(8);
    m_prefix->hide();
    row->addWidget(m_prefix);
    m_edit->setFrame(false);
    m_edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; font-size: 14px; }"));
    // The filter sees each key before the line edit handles it, which lets a stored value be
    // cleared ahead of the edit.
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    m_toggle->setProperty("role", "chrome");
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setIconSize(QSize(18, 18));
    m_toggle->setFixedSize(28, 28);
    m_toggle->hide();
    row->addWidget(m_toggle);
    layout->addWidget(m_box);

    m_errorLabel->setProperty("role", "fieldError");
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    connect(m_toggle, &QToolButton::clicked, this, &AppTextField::toggleVisibility);
    // This signal comes from user edits only; setText() and setStoredText() do not trigger it.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Edits that bypass the keyboard (paste from the context menu, drops) also drop the stored value.
        if (m_revealLocked) {
            dropStoredText();
            emit textEdited(QString());
            return;
        }
        emit textEdited(text);
    });
    connect(m_edit, &QLineEdit::returnPressed, this, &AppTextField::returnPressed);
    connect(&Theme::instance(), &Theme::changed, this, &AppTextField::updateBox);
    updateBox();
    updateToggle();
}

void AppTextField::setLabel(const QString& label) {
    m_label->setText(label);
    m_label->setVisible(!label.isEmpty());
    updateAccessibleName();
}

void AppTextField::setHint(const QString& hint) {
    m_edit->setPlaceholderText(hint);
    updateAccessibleName();
}

void AppTextField::setPrefixIcon(const QString& svg) {
    m_prefixSvg = svg;
    m_prefix->setVisible(!svg.isEmpty());
    // updateBox() renders the icon, since its colour depends on focus.
    updateBox();
}

void AppTextField::setObscure(bool obscure) {
    m_obscure = obscure;
    m_edit->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    updateToggle();
}

void AppTextField::setToggleEnabled(bool enabled) {
    m_toggle->setVisible(enabled);
    updateToggle();
}

void AppTextField::setErrorText(const QString& error) {
    m_error = error;
    m_errorLabel->setText(error);
    m_errorLabel->setVisible(!error.isEmpty());
    m_edit->setAccessibleDescription(error);
    updateBox();
}

// Lifts the reveal lock, as the text is no longer the stored value, but leaves the masking as it
// was.
void AppTextField::setText(const QString& text) {
    m_revealLocked = false;
    m_edit->setText(text);
    updateToggle();
}

void AppTextField::setStoredText(const QString& text) {
    m_edit->setText(text);
    m_edit->setEchoMode(QLineEdit::Password);
    // An empty value does not lock the eye button, as there is nothing to hide, though the field
    // is still switched to masked.
    m_revealLocked = !text.isEmpty();
    updateToggle();
}

void AppTextField::toggleVisibility() {
    if (m_revealLocked)
        return;
    m_edit->setEchoMode(isTextVisible() ? QLineEdit::Password : QLineEdit::Normal);
    updateToggle();
}

// The flag is cleared before updateToggle() so that the eye button is enabled again. No signal is
// sent from here; both callers emit textEdited with an empty string themselves.
void AppTextField::dropStoredText() {
    m_revealLocked = false;
    m_edit->clear();
    updateToggle();
}

void AppTextField::setToggleSubject(const QString& subject) {
    m_toggleSubject = subject;
    updateToggle();
}

bool AppTextField::eventFilter(QObject* watched, QEvent* event) {
    // A read-only field keeps its stored value, because no key can change it.
    if (watched == m_edit && m_revealLocked && !m_edit->isReadOnly()) {
        // The first key that changes a remembered password starts from an empty field; the key itself
        // then applies to that empty field (a typed character stays, a deletion leaves it empty).
        bool edits = false;
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Control characters are not printable, so Tab or Ctrl+C leaves the stored value
            // alone, as do arrow keys, which carry no text.
            edits = key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) ||
                    key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                    (!key->text().isEmpty() && key->text().at(0).isPrint());
        } else if (event->type() == QEvent::InputMethod) {
            // Text still being composed does not count; only committed text clears the field.
            edits = !static_cast<QInputMethodEvent*>(event)->commitString().isEmpty();
        }
        if (edits) {
            // The event is not consumed and goes on to the line edit. Typing "a" over a stored
            // value therefore reports an empty string first and then "a".
            dropStoredText();
            emit textEdited(QString());
        }
    }
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_focused = event->type() == QEvent::FocusIn;
        updateBox();
    }
    return QWidget::eventFilter(watched, event);
}

// An error takes precedence over focus: the border turns to the error colour and the glow is left
// out even while the user types. Either state widens the border from 1 to 1.5 px.
void AppTextField::updateBox() {
    const ThemeColors& colors = Theme::instance().colors();
    QColor border = colors.border;
    if (!m_error.isEmpty())
        border = ThemeColors::error;
    else if (m_focused)
        border = ThemeColors::primary;
    m_box->setStyleSheet(
        QStringLiteral("#FieldBox { background: %1; border: %2px solid %3; border-radius: 8px; }")
            .arg(LucideIcons::colorText(colors.fieldFill))
            .arg(m_focused || !m_error.isEmpty() ? QStringLiteral("1.5") : QStringLiteral("1"))
            .arg(LucideIcons::colorText(border)));
    if (m_focused && m_error.isEmpty()) {
        auto* glow = new QGraphicsDropShadowEffect(m_box);
        QColor color = ThemeColors::primary;
        color.setAlpha(60);
        glow->setColor(color);
        glow->setBlurRadius(12);
        glow->setOffset(0, 0);
        // The box takes ownership of the effect and deletes the previous one, so a new glow per
        // call does not pile up; null removes it.
        m_box->setGraphicsEffect(glow);
    } else {
        m_box->setGraphicsEffect(nullptr);
    }
    if (!m_prefixSvg.isEmpty())
        m_prefix->setPixmap(
            LucideIcons::render(m_prefixSvg, 18, m_focused ? ThemeColors::primary : ThemeColors::muted));
    updateToggle();
}

void AppTextField::updateToggle() {
    const bool visible = isTextVisible();
    m_toggle->setIcon(
        LucideIcons::toIcon(LucideIcons::chrome(visible ? QStringLiteral("eyeOff") : QStringLiteral("eye")),
                            18, ThemeColors::muted));
    // The name tells what a press will do, not the present state: with the default subject it is
    // "隐藏密码" while the text is visible and "显示密码" while it is masked.
    const QString name = (visible ? QStringLiteral("隐藏") : QStringLiteral("显示")) + m_toggleSubject;
    m_toggle->setToolTip(m_revealLocked ? QStringLiteral("已保存的密码不可显示") : name);
    m_toggle->setAccessibleName(name);
    m_toggle->setEnabled(!m_revealLocked);
}

void AppTextField::updateAccessibleName() {
    // The label wins and the hint stands in when there is none. setLabel() and setHint() both call
    // this, so their order does not matter.
    m_edit->setAccessibleName(m_label->text().isEmpty() ? m_edit->placeholderText() : m_label->text());
}

} // namespace tarnwick
