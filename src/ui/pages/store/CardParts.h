#pragma once

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace tarnwick {

// Icons the catalogue screens draw beside the shared set (same 24-pixel grid and stroke).
class CardIcons {
public:
    static QString puzzle(const QColor& color, int size = 24);
    static QString refresh(const QColor& color, int size = 20);
    static QString wifiOff(const QColor& color, int size = 48);
    static QString chevronRight(const QColor& color, int size = 16);
    // The sort-direction toggle: the up arrow and the down arrow in their own colours.
    static QString sortDirection(const QColor& up, const QColor& down, int size = 20);
    static QString circleAlert(const QColor& color, int size = 24);
};

// A one-line label that shows an ellipsis when its text does not fit; the whole text is its tooltip then.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr, int lines = 1);
    void setFullText(const QString& text);
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refit();
    QString m_full;
    int m_lines;
};

// A full-width card button whose text, icon and look are set again when the card shows another item.
class CardButton : public QPushButton {
    Q_OBJECT
public:
    enum class Look { Primary, Outline, Danger };

    explicit CardButton(QWidget* parent = nullptr, int height = 48);
    void setContent(const QString& iconSvg, const QString& text, Look look);
    void restyle();

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateIcon();

    QString m_icon;
    Look m_look = Look::Primary;
    bool m_styled = false;
};

// Theme colours as style-sheet text.
QString cssColor(const QColor& color);
// The look of the pages' square icon buttons (refresh, filter) in the current theme.
QString toolButtonStyle();

} // namespace tarnwick
