#pragma once

#include <QColor>
#include <QPushButton>
#include <functional>
#include <optional>

namespace tarnwick {

// A compact 36-pixel button with an icon and a 13 px label. Without a press handler it is disabled and
// drawn in grey at half opacity. The content shrinks to fit a narrow button.
class ActionButton : public QPushButton {
    Q_OBJECT
public:
    ActionButton(const QString& iconSvg, const QString& label, const QColor& background,
                 std::function<void()> onPressed, std::optional<QColor> foreground = std::nullopt,
                 std::optional<QColor> border = std::nullopt, QWidget* parent = nullptr);

    void setOnPressed(std::function<void()> onPressed);
    QColor foregroundColor() const;
    int fittedFontPixelSize() const { return m_fontPx; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void fitContent();

    QString m_iconSvg;
    QColor m_background;
    std::optional<QColor> m_foreground;
    std::optional<QColor> m_border;
    std::function<void()> m_onPressed;
    int m_fontPx = 13;
};

} // namespace tarnwick
