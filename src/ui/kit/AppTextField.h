#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QString>

class QLabel;
class QToolButton;

namespace tarnwick {

// A labelled text field with the client's look: optional label above, hint, prefix icon, masked text
// with an optional eye toggle, and an error line below.
class AppTextField : public QWidget {
    Q_OBJECT
public:
    explicit AppTextField(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setHint(const QString& hint);
    // SVG text of a "currentColor" icon shown before the text.
    void setPrefixIcon(const QString& svg);
    // Masks the text; the eye toggle (when enabled) starts from this state again.
    void setObscure(bool obscure);
    void setToggleEnabled(bool enabled);
    // What the eye toggle shows or hides, for its name ("显示" / "隐藏" + subject); "密码" by default.
    void setToggleSubject(const QString& subject);
    void setErrorText(const QString& error);
    QString errorText() const { return m_error; }

    QString text() const { return m_edit->text(); }
    void setText(const QString& text);
    // Fills the field with a value the user did not type (a remembered password): the eye toggle never
    // reveals it. The first edit clears the field, so only what the user types can be shown.
    void setStoredText(const QString& text);
    bool isTextVisible() const { return m_edit->echoMode() == QLineEdit::Normal; }
    bool revealLocked() const { return m_revealLocked; }

    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* toggleButton() const { return m_toggle; }

signals:
    void textEdited(const QString& text);
    void returnPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggleVisibility();
    void updateBox();
    void updateToggle();
    void updateAccessibleName();
    void dropStoredText();

    QLabel* m_label;
    QFrame* m_box;
    QLabel* m_prefix;
    QLineEdit* m_edit;
    QToolButton* m_toggle;
    QLabel* m_errorLabel;
    QString m_prefixSvg;
    QString m_error;
    QString m_toggleSubject = QStringLiteral("密码");
    bool m_obscure = false;
    bool m_revealLocked = false;
    bool m_focused = false;
};

} // namespace tarnwick
