#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QToolButton;

namespace tarnwick {

// The catalogue search box: a search icon, the hint, and while it holds text a clear button that empties
// it. Every change of the text is reported at once, untrimmed.
class SearchField : public QFrame {
    Q_OBJECT
public:
    explicit SearchField(const QString& hint, QWidget* parent = nullptr);

    QString text() const;
    // Shows a keyword that changed elsewhere; reports nothing.
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* clearButton() const { return m_clear; }

signals:
    void textChanged(const QString& text);

private:
    void applyTheme();
    void updateClear();

    QLabel* m_icon;
    QLineEdit* m_edit;
    QToolButton* m_clear;
    bool m_silent = false;
};

} // namespace tarnwick
